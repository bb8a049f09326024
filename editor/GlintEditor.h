#pragma once

#include "editor/ChoiceKeys.h"
#include "editor/Fonts.h"
#include "editor/Keys.h"
#include "editor/LedMeter.h"
#include "editor/LookAndFeel.h"
#include "editor/MacroKnob.h"
#include "editor/MotionViews.h"
#include "editor/SceneArt.h"

#include "notices/NoticesOverlay.h"
#include "processor/PluginProcessor.h"
#include "update/UpdateChecker.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The plug-in window. Everything is laid out in a fixed 960 x 600 base space
// (the content component) that is scaled uniformly to the window; the window
// keeps the aspect ratio 1.6 at scales 0.75 to 2 and remembers its scale.
// One timer, whose rate follows the window's pixel size and silence, feeds
// the meters, moves the sky and keeps the keys in step with the processor.
class GlintEditor : public juce::AudioProcessorEditor,
                    public juce::Timer,
                    public juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int baseWidth = 960, baseHeight = 600;
    static constexpr glintkit::Finish finish = glintkit::Finish::pearl;
    static constexpr const char* productId = "NimbusVocals";

    // The six knobs, in the order they are made.
    enum KnobSlot { spaceKnob, haloKnob, echoKnob, shimmerKnob, mixKnob, timeKnob, numKnobs };
    static constexpr int numHeaderKeys = 11;

    explicit GlintEditor (NIMBProcessor&);
    ~GlintEditor() override;

    //==============================================================================
    // Window size.
    void setScale (float scale);
    float getScale() const { return (float) getWidth() / (float) baseWidth; }
    // Whether a window of this scale fits on the display that shows the editor.
    bool sizeFits (float scale) const;
    // Whether a window of this scale fits in a display's user area (room for a title bar).
    static bool fits (float scale, juce::Rectangle<int> userArea);

    //==============================================================================
    // Commands. Menus are built by functions that show nothing, so their items
    // can be inspected; each menu's result goes to its choose function.
    struct ChooserRequest
    {
        juce::String title;
        int flags = 0;
        juce::String patterns;
        juce::File initialFile;
    };

    juce::String presetName() const;
    void toggleEngage();
    void stepPreset (int step);
    void headerKeyClicked (const juce::String& name);
    void showPresetMenu (bool withCommands, juce::Component& anchor);
    juce::PopupMenu buildMainMenu (bool withCommands);
    void chooseMainItem (int id);
    void showSettingsMenu();
    juce::PopupMenu buildSettingsMenu();
    // The "Window size" submenu: an item per scale, enabled when it fits or is current.
    static juce::PopupMenu windowSizeMenu (float currentScale, const std::function<bool (float)>& fits);
    void chooseSettingsItem (int id);
    void showAbout();
    void launchSaveChooser();
    void launchLoadChooser();
    ChooserRequest saveChooserRequest() const;
    ChooserRequest loadChooserRequest() const;
    bool savePresetFile (const juce::File& file);
    bool loadPresetFile (const juce::File& file);
    void showMessage (const juce::String& title, const juce::String& message);
    void showLearnMenu (const juce::String& parameterId);
    juce::PopupMenu learnMenuFor (const juce::String& parameterId) const;
    void learnChosen (const juce::String& parameterId, int item);
    void cancelLearn();
    const juce::String& getPendingLearnId() const { return pendingLearnId; }
    juce::PopupMenu::Options menuOptions (juce::Component& anchor);
    // The manual in the default browser, and the presets folder (created first)
    // in the desktop's file browser. Neither passes text through a shell; when
    // the desktop has nothing to open them with, nothing happens.
    void openManual();
    void openPresetsFolder();
    static juce::String manualAddress();

    // Result handlers of the menus as they are shown: each holds only a weak
    // reference to the window and does nothing once it has gone.
    std::function<void (int)> mainMenuResult();
    std::function<void (int)> settingsMenuResult();
    std::function<void (int)> learnMenuResult (const juce::String& parameterId);

    // The message or about box on screen, if any.
    juce::AlertWindow* getOpenAlert() const { return openAlert.getComponent(); }

    //==============================================================================
    // Refresh.
    void timerCallback() override;
    // One tick at a time on the millisecond counter, taking the engine's meters.
    void tick (double nowMs);
    // One tick with these meter peaks (the engine's meters are left alone).
    void tick (double nowMs, const nimb::MeterPeaks& peaks);
    void refreshKeys();
    void refreshAll();
    void learnStateChanged();
    bool isIdle() const { return idle; }
    // Whether a parameter changed since the knobs were last repainted.
    bool knobsNeedRepaint() const { return knobsDirty.load(); }

    //==============================================================================
    // The window's parts, for the refresh and for tests.
    juce::Component& getContent() { return content; }
    nimbkit::MacroKnob* getKnob (KnobSlot slot) const { return knobs[(size_t) slot].get(); }
    nimbkit::MacroKnob* knobFor (const juce::String& parameterId) const;
    glint::DarkKey* getHeaderKey (const juce::String& name) const;
    glint::PresetField& getPresetField() { return presetField; }
    nimbkit::ChoiceKeys& getSyncKeys() { return *syncKeys; }
    glint::LedMeter& getMeter (int index) { return index == 0 ? inMeter : outMeter; }
    glint::EngageKey& getEngageKey() { return engageKey; }
    motion::SpriteView& getSpriteView (int index) { return *spriteViews[(size_t) index]; }
    motion::LogoView& getLogoView() { return logoView; }
    glint::LookAndFeel& getGlintLookAndFeel() { return *lookAndFeel; }
    const glint::Fonts& getFonts() const { return fonts; }
    juce::TooltipWindow& getTooltipWindow() { return tooltipWindow; }
    const juce::Image& getWordmark() const { return wordmark; }
    orvnotices::Overlay& getNoticesOverlay() { return noticesOverlay; }
    orvane::update::UpdateChecker& getUpdateChecker() { return updateChecker; }

    //==============================================================================
    void resized() override;
    void paint (juce::Graphics&) override {}
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    // The host's display scale counts towards the window's pixel size.
    void setScaleFactor (float newScale) override;
    bool keyPressed (const juce::KeyPress&) override;
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    //==============================================================================
    // The base space: scene, bars, wordmark and the brand and product lines.
    class Content : public juce::Component
    {
    public:
        explicit Content (GlintEditor& owner);
        glint::TextLayout layout() const;
        void paint (juce::Graphics&) override;

    private:
        GlintEditor& editor;
    };

    // A one-shot debounce: each start pushes the call back.
    class SaveSize : public juce::Timer
    {
    public:
        std::function<void()> action;
        void timerCallback() override
        {
            stopTimer();
            if (action)
                action();
        }
    };

private:
    static juce::String nimbusVersion();
    void loadResources();
    void makeKnob (KnobSlot slot, const juce::String& id, glintkit::KnobSize size, const juce::String& name,
                   float diameter, juce::Point<float> centre, const juce::String& tooltip);
    void makeKnobs();
    void makeSyncKeys();
    void placeHeader();
    void placeFooter();
    void syncChosen (int index);
    void updateTimerRate();
    void pushMeters();
    void driveSprites (int group);
    void refreshLearnHighlights();
    juce::PopupMenu::Options menuOptions (juce::Rectangle<int> screenArea);
    void launchChooser (const ChooserRequest& request, std::function<void (const juce::File&)> chosen);
    void showAlert (std::unique_ptr<juce::AlertWindow> alert);

    NIMBProcessor& processor;
    glint::Fonts fonts;
    glintkit::KitFonts kitFonts;
    std::unique_ptr<glint::LookAndFeel> lookAndFeel;
    SceneArt scene;
    juce::Image wordmark;
    Content content { *this };
    std::array<std::unique_ptr<motion::SpriteView>, SceneArt::numSprites> spriteViews;
    motion::LogoView logoView { scene };
    std::array<std::unique_ptr<nimbkit::MacroKnob>, numKnobs> knobs;
    std::array<juce::String, numKnobs> knobIds;
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> attachments;
    std::unique_ptr<nimbkit::ChoiceKeys> syncKeys;
    std::array<std::unique_ptr<glint::DarkKey>, numHeaderKeys> headerKeys;
    glint::PresetField presetField { fonts };
    glint::LedMeter inMeter { fonts, "IN" }, outMeter { fonts, "OUT" };
    glint::EngageKey engageKey { fonts };
    juce::TooltipWindow tooltipWindow { this, 700 };
    juce::AudioProcessorParameter* bypass = nullptr;

    std::atomic<bool> knobsDirty { true };
    juce::String pendingLearnId;
    float inPeakL = 0, inPeakR = 0, outPeakL = 0, outPeakR = 0;
    double meterSeconds = 0;
    float outputEnvelope = 0, wispEnvelope = 0, crownEnvelope = 0;
    double quietSeconds = 0, lastTickMs = 0;
    bool idle = false;
    int tickCounter = 0;
    SaveSize saveTimer;
    bool ready = false;
    orvnotices::Overlay noticesOverlay;
    // Shows its card over this window and takes the window's look.
    orvane::update::UpdateChecker updateChecker { productId, nimbusVersion(), *this, nullptr };
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Array<juce::File> userPresetFiles; // as listed in the last preset menu
    juce::Component::SafePointer<juce::AlertWindow> openAlert;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlintEditor)
};
