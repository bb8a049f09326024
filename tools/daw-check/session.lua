-- One phase of the DAW check, run by Ardour's headless Lua tool (ardour7-lua)
-- on its Dummy backend. scripts/daw-check.sh runs each phase in a process of
-- its own.
--
--   create DIR TYPE ID SECONDS DEFAULTS PRESET PRESET_VALUES SETTINGS
--       new session, stereo track "Vox", the plug-in inserted; checks the
--       values the host shows after inserting, after a factory preset (and
--       "Init" again) and after setting SETTINGS; records a take of SECONDS
--       from the backend's input; saves.
--   reopen DIR TYPE ID SETTINGS EXPORT_DIR
--       loads the session again and checks the values the host shows, then
--       exports the session range to EXPORT_DIR/ardour.wav.
--
-- TYPE is LV2 or VST3, ID the plug-in's URI or VST3 class id. Value lists read
-- "Label=value,Label=value" in the host's own units. Output: one line per
-- check, "ROW <check>|<ok|FAIL>|<detail>", and "PHASE-DONE" once the work is
-- done: anything that goes wrong after it is Ardour's own teardown.

-- Unbuffered: a crash while the tool exits must not swallow the lines.
io.stdout:setvbuf("no")

local mode = arg[1]
local dir = arg[2]
local kind = arg[3] == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local id = arg[4]
local name = "check"

-- The work is done: say so, stop the engine (the tool otherwise tears the
-- session down under a running engine, and crashes now and then) and leave.
local function done(status)
    print("PHASE-DONE")
    AudioEngine:stop(false)
    os.exit(status)
end

local function row(check, ok, detail)
    print(string.format("ROW %s|%s|%s", check, ok and "ok" or "FAIL", detail or ""))
end

local function parse(list)
    local values, order = {}, {}
    for label, value in string.gmatch(list or "", "([^,=]+)=([^,]+)") do
        values[label] = tonumber(value)
        table.insert(order, label)
    end
    return values, order
end

-- Control index of every input control, by its label.
local function controls(proc)
    local plug = proc:to_insert():plugin(0)
    local found, n = {}, 0
    for j = 0, plug:parameter_count() - 1 do
        if plug:parameter_is_control(j) then
            if plug:parameter_is_input(j) then
                found[plug:parameter_label(j)] = n
            end
            n = n + 1
        end
    end
    return found
end

-- Compares the host's values with the expected ones; the detail lists what
-- the host shows.
local function check(proc, check_name, list)
    local expected, order = parse(list)
    local index = controls(proc)
    local ok, shown = true, {}
    for _, label in ipairs(order) do
        local n = index[label]
        if n == nil then
            ok = false
            table.insert(shown, label .. "=missing")
        else
            local v = ARDOUR.LuaAPI.get_processor_param(proc, n, true)
            local want = expected[label]
            if math.abs(v - want) > 1e-4 * math.max(1, math.abs(want)) then
                ok = false
            end
            table.insert(shown, string.format("%s=%.4g", label, v))
        end
    end
    row(check_name, ok, table.concat(shown, " "))
end

local function set(proc, list)
    local values, order = parse(list)
    local index = controls(proc)
    for _, label in ipairs(order) do
        if index[label] ~= nil then
            ARDOUR.LuaAPI.set_processor_param(proc, index[label], values[label])
        end
    end
end

AudioEngine:set_backend("None (Dummy)", "", "")

if mode == "create" then
    local seconds, defaults, preset, preset_values, settings = tonumber(arg[5]), arg[6], arg[7], arg[8], arg[9]
    assert(create_session(dir, name, 48000), "cannot create the session")
    local track = Session:new_audio_track(2, 2, nil, 1, "Vox", ARDOUR.PresentationInfo.max_order,
        ARDOUR.TrackMode.Normal, true, false):front()

    local proc = ARDOUR.LuaAPI.new_plugin(Session, id, kind, "")
    if proc:isnil() then
        row("insert", false, "Ardour cannot load " .. id)
        done(1)
    end
    track:add_processor_by_index(proc, 0, nil, true)
    row("insert", true, proc:display_name())
    check(proc, "values after insert", defaults)

    local plug = proc:to_insert():plugin(0)
    local ps = plug:preset_by_label(preset)
    if ps == nil or not ps.valid then
        row("values after preset", false, "Ardour lists no preset \"" .. preset .. "\"")
    else
        plug:load_preset(ps)
        ARDOUR.LuaAPI.usleep(500000)
        check(proc, "values after preset", preset_values)
        local init = plug:preset_by_label("Init")
        if init ~= nil and init.valid then
            plug:load_preset(init)
            ARDOUR.LuaAPI.usleep(500000)
            check(proc, "values after \"Init\"", defaults)
        end
    end

    set(proc, settings)
    check(proc, "values after setting", settings)

    -- The tool cannot import audio: record a take of the right length, whose
    -- files the script then replaces with the test signal.
    track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record(false)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(1000000)
    Session:disable_record(false, false)
    track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
    local takes = 0
    for _ in track:playlist():region_list():iter() do takes = takes + 1 end
    row("record take", takes == 1, string.format("%d samples", Session:current_end_sample() - Session:current_start_sample()))

    Session:save_state("", false, false, false, false, false)
    done(0)
elseif mode == "reopen" then
    local settings, export_dir = arg[5], arg[6]
    assert(load_session(dir, name), "cannot load the session")
    local route = Session:route_by_name("Vox")
    local proc = route:isnil() and nil or route:nth_plugin(0)
    if proc == nil or proc:isnil() then
        row("values after reopen", false, "the plug-in is gone from the reopened session")
        done(1)
    end
    check(proc, "values after reopen", settings)

    -- Export objects stay alive until the process ends: releasing them is
    -- where the tool aborts now and then.
    local export = Session:simple_export()
    local ok = export:set_preset("6e696d62-7573-4c00-8000-6461772d6368") -- the script's 32-bit float WAV preset
        or export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348") -- Ardour's "WAV @ session-rate"
    export:set_folder(export_dir)
    export:set_name("ardour")
    export:set_range(Session:current_start_sample(), Session:current_end_sample())
    ok = ok and export:check_outputs() and export:run_export()
    row("render", ok, ok and "session range exported" or "Ardour's export failed")
    done(0)
end
