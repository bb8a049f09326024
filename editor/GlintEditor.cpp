/*
 * Builds the plug-in window. The constructor loads the faces and makes the knobs, sync keys,
 * header keys, meters and engage key inside the content component's fixed 960 x 600 base space. It
 * then ties them to the processor's parameters and MIDI learn. Resizing scales that base space
 * with a single transform, so every control bound set here is in base units. The saved scale is
 * restored while the ready flag is still false, and later resizes restart a debounced save. The
 * destructor unhooks timers, listeners, menus, dialogs and the look while the members still exist.
 */
#include "editor/GlintEditor.h"

#include "editor/Palette.h"
#include "editor/Resources.h"
#include "editor/WindowSize.h"

#include "processor/Parameters.h"

#include "BuildInfo.h"

namespace
{
using glint::Icon;
using glintkit::KnobSize;

// One row per header key: its component name (which is also the command name headerKeyClicked
// matches), icon, text label, base-space bounds and tooltip.
struct HeaderKeyInfo
{
    const char* name;
    Icon icon;
    const char* label;
    juce::Rectangle<int> bounds;
    const char* tooltip;
};

const HeaderKeyInfo headerKeyTable[GlintEditor::numHeaderKeys] = {
    { "Menu", Icon::menu, "", { 240, 6, 28, 28 },
      "MENU\nPresets, reset to default, save and load preset files, check for updates." },
    { "Save", Icon::save, "", { 272, 6, 28, 28 }, "SAVE\nSave these settings as a preset file." },
    { "Previous preset", Icon::previous, "", { 524, 6, 28, 28 }, "PREVIOUS PRESET" },
    { "Next preset", Icon::next, "", { 556, 6, 28, 28 }, "NEXT PRESET" },
    { "A", Icon::none, "A", { 684, 6, 28, 28 }, "A\nEdit settings A." },
    { "B", Icon::none, "B", { 716, 6, 28, 28 }, "B\nEdit settings B." },
    { "A>B", Icon::none, "A>B", { 748, 6, 44, 28 }, "A>B\nOn A: copy A to B. On B: copy A over these settings." },
    { "Undo", Icon::undo, "", { 804, 6, 28, 28 }, "UNDO\nCtrl+Z" },
    { "Redo", Icon::redo, "", { 836, 6, 28, 28 }, "REDO\nCtrl+Shift+Z or Ctrl+Y" },
    { "Settings", Icon::settings, "", { 876, 6, 28, 28 }, "SETTINGS\nWindow size, MIDI, notices, about." },
    { "Help", Icon::help, "", { 908, 6, 28, 28 }, "HELP\nOpens the manual." },
};

// Indexed by segment in ChoiceKeys::getTooltip, so the order must follow the labels from
// nimb::syncNames; a segment past the end of this list shows the general SYNC tip instead.
const char* const syncKeyTips[] = {
    "1/8\nThe echo on every eighth note of the song's tempo.",
    "1/8D\nThe echo on a dotted eighth.",
    "1/4\nThe echo on every beat: the classic delay into reverb.",
    "1/4D\nThe echo on a dotted quarter.",
    "1/2\nThe echo on every second beat.",
    "FREE\nThe echo at TIME, in milliseconds, whatever the tempo.",
};

// Shows a 0 to 1 value as a rounded percentage, e.g. 0.354 becomes "35 %".
juce::String percentText (double v) { return juce::String (juce::roundToInt (v * 100.0)) + " %"; }

// Returns an empty pointer when the embedded resource is missing or empty, which makes fontFrom
// fall back to the default typeface.
juce::Typeface::Ptr typefaceFrom (const char* fileName)
{
    int size = 0;
    if (const auto* data = glint::resource (fileName, size); data != nullptr && size > 0)
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    return {};
}

// Rounds a base dimension times a scale to whole pixels, e.g. scale 1.25 on 960 gives 1200.
int scaled (float scale, int base) { return juce::roundToInt ((float) base * scale); }
} // namespace

//==============================================================================
GlintEditor::GlintEditor (NIMBProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
{
    // Sprite and header key components are created before anything positions or shows them, since
    // later steps index these arrays unconditionally.
    for (int i = 0; i < SceneArt::numSprites; ++i)
        spriteViews[(size_t) i] = std::make_unique<motion::SpriteView> (scene, (SceneArt::Sprite) i);
    for (int i = 0; i < numHeaderKeys; ++i)
    {
        const auto& row = headerKeyTable[i];
        headerKeys[(size_t) i] = std::make_unique<glint::DarkKey> (fonts, row.name, row.icon, row.label);
    }

    // The faces are loaded before the look and feel is built from them, and before any text is
    // measured.
    loadResources();
    lookAndFeel = std::make_unique<glint::LookAndFeel> (fonts);
    setLookAndFeel (lookAndFeel.get());
    tooltipWindow.setLookAndFeel (lookAndFeel.get());
    tooltipWindow.setOpaque (false); // rounded corners over the window

    addAndMakeVisible (content);
    // Content stays at base size; resized scales it to the window with a transform instead of
    // changing these bounds.
    content.setBounds (0, 0, baseWidth, baseHeight);
    for (auto& view : spriteViews)
        content.addAndMakeVisible (*view);
    content.addAndMakeVisible (logoView);
    logoView.setBounds (motion::LogoView::viewBounds());

    makeKnobs();
    makeSyncKeys();
    placeHeader();
    placeFooter();

    // Kept for toggleEngage, which skips the toggle when the tree has no bypass parameter.
    bypass = processor.getValueTree().getParameter (NIMBParams::bypass);
    // The editor listens to every parameter; the destructor removes each listener again before the
    // window goes.
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
    processor.getMidiLearn().onStateChange = [this] { learnStateChanged(); };

    setOpaque (true);
    setWantsKeyboardFocus (true);
    setResizable (true, false);
    // The limits are the base size at the smallest and largest allowed scales, so the window
    // cannot be dragged outside that range.
    setResizeLimits (scaled (windowsize::minScale, baseWidth), scaled (windowsize::minScale, baseHeight),
                     scaled (windowsize::maxScale, baseWidth), scaled (windowsize::maxScale, baseHeight));
    // 960 / 600 = 1.6, so width and height stay locked together and getScale can derive the scale
    // from width alone.
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);

    // The notices cover the whole window, above everything else, until closed.
    noticesOverlay.setWantsKeyboardFocus (true);
    // Added hidden and catching clicks for itself and its children, so while shown it blocks the
    // controls underneath.
    noticesOverlay.setInterceptsMouseClicks (true, true);
    addChildComponent (noticesOverlay);
    const auto& palette = glint::palette();
    noticesOverlay.setColours (palette.panel, palette.ink, palette.ink, palette.keyFace);
    noticesOverlay.repaint();

    // The darkening behind the logo and product line, and a shade under each large and medium knob.
    scene.darkenings = { { 480.0f, 91.6f, 223.2f, 72.0f, 0.5f } };
    scene.shades = { { 168.0f, 332.0f, 112.0f }, { 792.0f, 332.0f, 112.0f }, { 168.0f, 484.0f, 70.0f },
                     { 792.0f, 484.0f, 70.0f } };

    // Brings the keys and preset field in line with the processor before the window is first
    // shown.
    refreshKeys();

    // setSize triggers resized, but ready is still false, so restoring the saved scale does not
    // start a save of that same scale.
    const float scale = windowsize::load (productId);
    setSize (scaled (scale, baseWidth), scaled (scale, baseHeight));
    // Saves the current scale as width over base width, e.g. a 1440 wide window saves 1.5.
    saveTimer.action = [this] { windowsize::save (productId, (float) getWidth() / (float) baseWidth); };

    ready = true;
    // Only now that ready is set can the timer rate follow the window's real size and visibility.
    updateTimerRate();
}

GlintEditor::~GlintEditor()
{
    // Timers stop first so no tick or save runs while the rest of the window is being taken apart.
    saveTimer.stopTimer();
    stopTimer();
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
    auto& learn = processor.getMidiLearn();
    // The callback captures this, so it is cleared before the window goes; a learn still waiting
    // is cancelled as well.
    learn.onStateChange = nullptr;
    if (learn.getState() != MidiLearnManager::State::Idle)
        learn.cancel();
    // Nothing that outlives the window may keep drawing with its look.
    juce::PopupMenu::dismissAllActiveMenus();
    // The SafePointer yields null when no alert is open, in which case the delete does nothing.
    delete openAlert.getComponent();
    chooser.reset();
    // The look and feel is detached here because the unique_ptr that owns it is destroyed after
    // this body runs, while the tooltip window and editor would still refer to it.
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

juce::String GlintEditor::nimbusVersion() { return nimb::build::version; }

void GlintEditor::loadResources()
{
    fonts.regular = typefaceFrom ("DMSans-Regular.ttf");
    fonts.bold = typefaceFrom ("DMSans-Bold.ttf");
    kitFonts.regular = fonts.regular;
    kitFonts.bold = fonts.bold;
    wordmark = SceneArt::image ("orvane-wordmark-white.png");
}

//==============================================================================
void GlintEditor::makeKnob (KnobSlot slot, const juce::String& id, glintkit::KnobSize size, const juce::String& name,
                            float diameter, juce::Point<float> centre, const juce::String& tooltip)
{
    // Each knob gets the accent colour, its base-space centre and its drawn diameter; the size
    // enum picks the knob's style.
    auto knob = std::make_unique<nimbkit::MacroKnob> (kitFonts, finish, size, name, glint::palette().accent, centre,
                                                      diameter);
    knob->setTooltip (tooltip);
    // Knob edits go into the session's undo history, the same history the header's Undo and Redo
    // keys use.
    knob->setUndoHistory (&processor.getSession().getHistory());

    auto* parameter = processor.getValueTree().getParameter (id);
    jassert (parameter != nullptr);
    // The attachment keeps slider and parameter in sync in both directions; the vector owns it for
    // the life of the window.
    attachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*parameter, *knob, nullptr));
    // Alt-double-click returns to the default, which is stored normalised and converted here into
    // the slider's range.
    knob->setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                     juce::ModifierKeys::altModifier);
    // The id is captured by value, so the learn menu opens for this parameter even if the caller's
    // string goes away.
    knob->onSecondaryClick = [this, id] { showLearnMenu (id); };

    content.addAndMakeVisible (*knob);
    // knobs and knobIds share the slot index, which is how knobFor maps a parameter id back to its
    // knob.
    knobs[(size_t) slot] = std::move (knob);
    knobIds[(size_t) slot] = id;
}

void GlintEditor::makeKnobs()
{
    makeKnob (spaceKnob, NIMBParams::space, KnobSize::large, "Space", 150.0f, { 168.0f, 318.0f },
              "SPACE\nHow long the hall rings: about 1.2 seconds at 0, 6 seconds at 70 %, 8 seconds at 100 %, "
              "with less pre-delay as it grows.");
    makeKnob (haloKnob, NIMBParams::halo, KnobSize::large, "Halo", 150.0f, { 792.0f, 318.0f },
              "HALO\nThe soft, detuned copies around your vocal, their chorus and the air on top: off at 0, "
              "8 cents at 50 %, 12 cents and as loud as the vocal at 100 %.");
    makeKnob (echoKnob, NIMBParams::echo, KnobSize::medium, "Echo", 56.0f, { 168.0f, 484.0f },
              "ECHO\nThe echo that blooms into the hall, at the SYNC note: how much of the hall it feeds and how "
              "long it repeats.");
    makeKnob (shimmerKnob, NIMBParams::shimmer, KnobSize::medium, "Shimmer", 56.0f, { 792.0f, 484.0f },
              "SHIMMER\nAn octave-up glow in the tail: off at 0, a faint sheen at 20 %, a bright choir of octaves "
              "at 100 %.");
    makeKnob (mixKnob, NIMBParams::mix, KnobSize::small, "Mix", 22.0f, { 178.0f, 572.0f },
              "MIX\nYour vocal against the effect: the vocal alone at 0, 35 % by default, the effect alone at 100 %.");
    makeKnob (timeKnob, NIMBParams::time, KnobSize::small, "Time", 22.0f, { 724.0f, 572.0f },
              "TIME\nThe echo's time when SYNC is FREE: 300 to 800 ms.");

    // The five 0 to 1 knobs read as percentages; Time carries milliseconds and uses its own
    // formatter.
    for (auto slot : { spaceKnob, haloKnob, echoKnob, shimmerKnob, mixKnob })
        knobs[(size_t) slot]->primaryReadout = percentText;
    knobs[timeKnob]->primaryReadout = [] (double ms) { return NIMBParams::timeText ((float) ms); };

    knobs[spaceKnob]->secondaryReadout = [] (double v) { return NIMBParams::spaceText ((float) v); };
    knobs[haloKnob]->secondaryReadout = [] (double v) { return NIMBParams::haloText ((float) v); };
    // The echo text reads the current sync and time on every call, so it follows the SYNC keys and
    // Time knob without being rebuilt.
    knobs[echoKnob]->secondaryReadout = [this] (double v)
    {
        const auto settings = processor.readSettings();
        return NIMBParams::echoText ((float) v, settings.sync, settings.timeMs);
    };
    knobs[shimmerKnob]->secondaryReadout = [] (double v) { return NIMBParams::shimmerText ((float) v); };

    // Only the four larger knobs get end labels; Mix and Time have none.
    knobs[spaceKnob]->setScaleEnds ("ROOM", "HALL");
    knobs[haloKnob]->setScaleEnds ("OFF", "CHOIR");
    knobs[echoKnob]->setScaleEnds ("OFF", "LONG");
    knobs[shimmerKnob]->setScaleEnds ("OFF", "FULL");
}

void GlintEditor::makeSyncKeys()
{
    syncKeys = std::make_unique<nimbkit::ChoiceKeys> (kitFonts, finish, "Sync", nimb::syncNames(),
                                                      glint::palette().accent);
    for (const auto* tip : syncKeyTips)
        syncKeys->keyTips.add (tip);
    syncKeys->setTooltip ("SYNC\nThe echo's note at the song's tempo, or FREE.");
    // Base-space bounds, between the footer dividers drawn at x 346 and 786.
    syncKeys->setBounds (360, 556, 312, 32);
    // The segment index goes to syncChosen, which converts it into the parameter's normalised
    // range.
    syncKeys->onChange = [this] (int index) { syncChosen (index); };
    syncKeys->onSecondaryClick = [this] { showLearnMenu (NIMBParams::sync); };
    content.addAndMakeVisible (*syncKeys);
}

void GlintEditor::placeHeader()
{
    for (int i = 0; i < numHeaderKeys; ++i)
    {
        auto& key = *headerKeys[(size_t) i];
        const auto& row = headerKeyTable[i];
        // The row name is copied into a String so the handler still holds it after this loop;
        // clicks are dispatched by that name.
        key.onClick = [this, name = juce::String (row.name)] { headerKeyClicked (name); };
        key.setTooltip (row.tooltip);
        key.setBounds (row.bounds);
        content.addAndMakeVisible (key);
    }
    // Passing false opens the plain preset list, without the commands the Menu key adds.
    presetField.onClick = [this] { showPresetMenu (false, presetField); };
    presetField.setTooltip ("PRESET\nThe preset these settings came from. Click for the list.");
    presetField.setBounds (304, 6, 216, 28);
    content.addAndMakeVisible (presetField);
}

void GlintEditor::placeFooter()
{
    inMeter.setBounds (24, 544, 120, 56);
    outMeter.setBounds (212, 544, 120, 56);
    content.addAndMakeVisible (inMeter);
    content.addAndMakeVisible (outMeter);

    engageKey.setBounds (800, 552, 136, 40);
    engageKey.onClick = [this] { toggleEngage(); };
    // A secondary click on the engage key opens MIDI learn for the host's bypass parameter.
    engageKey.onSecondaryClick = [this] { showLearnMenu (NIMBParams::bypass); };
    engageKey.setTooltip ("ENGAGE\nThe effect on or off (the host's bypass).");
    content.addAndMakeVisible (engageKey);
}

nimbkit::MacroKnob* GlintEditor::knobFor (const juce::String& parameterId) const
{
    // A linear search over the six slots; an id with no knob, such as sync or bypass, returns
    // null.
    for (size_t i = 0; i < knobIds.size(); ++i)
        if (knobIds[i] == parameterId)
            return knobs[i].get();
    return nullptr;
}

glint::DarkKey* GlintEditor::getHeaderKey (const juce::String& name) const
{
    // Matches the component name given at construction, which is the table's name column; an
    // unknown name returns null.
    for (const auto& key : headerKeys)
        if (key->getName() == name)
            return key.get();
    return nullptr;
}

//==============================================================================
void GlintEditor::setScale (float scale)
{
    // Out-of-range scales are clamped rather than refused, so a request above the maximum gives
    // the largest window.
    const float s = juce::jlimit (windowsize::minScale, windowsize::maxScale, scale);
    setSize (scaled (s, baseWidth), scaled (s, baseHeight));
}

bool GlintEditor::fits (float scale, juce::Rectangle<int> userArea)
{
    // The height check keeps 32 extra pixels for a title bar, e.g. scale 1.5 needs a 1440 x 932
    // user area.
    return (float) userArea.getWidth() >= (float) baseWidth * scale
           && (float) userArea.getHeight() >= (float) baseHeight * scale + 32.0f;
}

bool GlintEditor::sizeFits (float scale) const
{
    // A hidden editor has no screen bounds, so a 1 x 1 rectangle at the origin picks a display;
    // failing that the primary one is used.
    const auto reference = isShowing() ? getScreenBounds() : juce::Rectangle<int> (0, 0, 1, 1);
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForRect (reference);
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    // With no display found at all the size is treated as fitting.
    return display == nullptr || fits (scale, display->userArea);
}

void GlintEditor::resized()
{
    const float scale = getScale();
    // The whole base space is scaled by one transform, while the notices overlay is sized in
    // window pixels so it covers everything.
    content.setTransform (juce::AffineTransform::scale (scale));
    noticesOverlay.setBounds (getLocalBounds());
    // Popup menus scale with the window but only between 0.75 and 1.5, which keeps their items
    // readable at the extremes.
    lookAndFeel->menuScale = juce::jlimit (0.75f, 1.5f, scale);
    // Each resize restarts the 500 ms debounce, so a drag saves only the size it ends on.
    if (ready)
        saveTimer.startTimer (500);
    updateTimerRate();
}

void GlintEditor::visibilityChanged() { updateTimerRate(); }
void GlintEditor::parentHierarchyChanged() { updateTimerRate(); }

//==============================================================================
GlintEditor::Content::Content (GlintEditor& owner) : editor (owner) { setOpaque (true); }

glint::TextLayout GlintEditor::Content::layout() const
{
    const auto& p = glint::palette();
    const auto& fonts = editor.fonts;
    const juce::String brand ("AEROLUME"), product ("NIMBUS VOCAL EFFECT");
    constexpr float left = 24.0f, right = 234.0f;

    // The brand line shrinks in quarter steps (to no less than 7.5) to fit the header's left end.
    float size = 9.5f;
    // Width of the whole header line: the bold brand plus a space, then the regular product line.
    const auto lineWidth = [&] (float s)
    {
        return fonts.get (true, s, 0.1f).getStringWidthFloat (brand + " ")
               + fonts.get (false, s, 0.1f).getStringWidthFloat (product);
    };
    // E.g. if the line measures 220 at 9.5, 244 exceeds 234, so it shrinks to 9.25 and is measured
    // again; it stops at 7.5 even when still too wide.
    while (size > 7.5f && lineWidth (size) + left > right)
        size -= 0.25f;

    const auto bold = fonts.get (true, size, 0.1f);
    const auto regular = fonts.get (false, size, 0.1f);
    // The brand box is rounded up and padded by one so the bold text is not clipped by its own
    // measured width.
    const float brandWidth = std::ceil (bold.getStringWidthFloat (brand)) + 1.0f;
    const float productX = left + brandWidth + regular.getStringWidthFloat (" ");

    // Three text items: brand and product side by side in the header, then the product line again,
    // larger and centred above the logo.
    return { { brand, bold, { left, 21.0f, brandWidth, 14.0f }, juce::Justification::centredLeft, p.ink },
             { product, regular, { productX, 21.0f, right - productX, 14.0f }, juce::Justification::centredLeft,
               p.inkDim },
             { product.toUpperCase(), fonts.get (true, 12.0f, 0.18f), { 300.0f, 126.0f, 360.0f, 16.0f },
               juce::Justification::centred, p.ink.withAlpha (0.72f) } };
}

void GlintEditor::Content::paint (juce::Graphics& g)
{
    const auto& p = glint::palette();
    // The scene is drawn first so the header and footer bands and dividers paint over its edges.
    editor.scene.draw (g, {});

    g.setColour (p.ground);
    // Header band 0 to 40 and footer band 544 to 600, matching the rows where the keys, meters and
    // engage key sit.
    g.fillRect (0, 0, baseWidth, 40);
    g.fillRect (0, 544, baseWidth, 56);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.fillRect (346, 554, 1, 36);
    g.fillRect (786, 554, 1, 36);

    if (const auto& mark = editor.wordmark; mark.isValid())
    {
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The wordmark is drawn 10 units high and keeps its aspect, e.g. a 400 x 50 image comes
        // out 80 wide.
        const float width = 10.0f * (float) mark.getWidth() / (float) mark.getHeight();
        g.drawImage (mark, { 24.0f, 8.0f, width, 10.0f }, juce::RectanglePlacement::stretchToFit);
    }

    for (const auto& item : layout())
        item.draw (g);
}
