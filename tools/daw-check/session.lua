-- One phase of the DAW check, run by Ardour's headless Lua tool (ardour7-lua)
-- on its Dummy backend. scripts/daw-check.sh runs each phase in a process of
-- its own:
--
--   ardour7-lua session.lua create CONFIG
--       new session with one stereo track per entry of the config's tracks,
--       the plug-in inserted on each; checks the values the host shows after
--       inserting, after the track's factory preset and after the track's
--       edits; writes the track's automation; records a take of the config's
--       seconds from the backend's input on every track; saves.
--   ardour7-lua session.lua reopen CONFIG
--       loads the session again and checks every track's values, then exports
--       the session range to the config's export folder as ardour.wav.
--
-- CONFIG is a Lua file returning a table:
--   { dir, type = "LV2"|"VST3", id, seconds, defaults, export_dir,
--     tracks = { { name, preset, preset_values, edits, reopened,
--                  automation = { label, points = { { seconds, value }, ... } } }, ... } }
-- Value lists read "Label=value,Label=value" in the host's own units.
-- Output: one line per check, "ROW <check>|<ok|FAIL>|<detail>", and
-- "PHASE-DONE" once the work is done: anything that goes wrong after it is
-- Ardour's own teardown.

-- Unbuffered: a crash while the tool exits must not swallow the lines.
io.stdout:setvbuf("no")

local mode = arg[1]
local config = dofile(arg[2])
local kind = config.type == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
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

-- Writes a control's automation (points in seconds, values in the host's
-- units) and plays it back from now on.
local function automate(proc, automation)
    local n = controls(proc)[automation.label]
    if n == nil then
        return false
    end
    local al = ARDOUR.LuaAPI.plugin_automation(proc, n)
    if al:isnil() then
        return false
    end
    local rate = Session:nominal_sample_rate()
    al:clear_list()
    for _, point in ipairs(automation.points) do
        al:add(Temporal.timepos_t(math.floor(point[1] * rate)), point[2], false, true)
    end
    local plug = proc:to_insert():plugin(0)
    local id = plug:nth_parameter(n, true)
    local control = proc:to_automatable():automation_control(
        Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, id), false)
    control:set_automation_state(ARDOUR.AutoState.Play)
    return control:automation_state() == ARDOUR.AutoState.Play
end

local function label_of(track, check_name)
    return track.name .. ": " .. check_name
end

AudioEngine:set_backend("None (Dummy)", "", "")

if mode == "create" then
    assert(create_session(config.dir, name, 48000), "cannot create the session")
    local routes = {}
    for i, track in ipairs(config.tracks) do
        local route = Session:new_audio_track(2, 2, nil, 1, track.name, ARDOUR.PresentationInfo.max_order,
            ARDOUR.TrackMode.Normal, true, false):front()
        local proc = ARDOUR.LuaAPI.new_plugin(Session, config.id, kind, "")
        if proc:isnil() then
            row(label_of(track, "insert"), false, "Ardour cannot load " .. config.id)
            done(1)
        end
        route:add_processor_by_index(proc, 0, nil, true)
        routes[i] = route
        row(label_of(track, "insert"), true, proc:display_name())
        check(proc, label_of(track, "values after insert"), config.defaults)

        local plug = proc:to_insert():plugin(0)
        local ps = plug:preset_by_label(track.preset)
        if ps == nil or not ps.valid then
            row(label_of(track, "values after preset"), false, "Ardour lists no preset \"" .. track.preset .. "\"")
        else
            plug:load_preset(ps)
            ARDOUR.LuaAPI.usleep(500000)
            check(proc, label_of(track, "values after preset"), track.preset_values)
        end

        set(proc, track.edits)
        check(proc, label_of(track, "values after edit"), track.edits)

        if track.automation ~= nil then
            row(label_of(track, "automation written"), automate(proc, track.automation), track.automation.label)
        end
    end

    -- The tool cannot import audio: record a take of the right length on
    -- every track, whose files the script then replaces with the test signal.
    for _, route in ipairs(routes) do
        route:to_track():rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    end
    Session:maybe_enable_record(false)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(math.floor(config.seconds * 1000000))
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(1000000)
    Session:disable_record(false, false)
    local takes = 0
    for _, route in ipairs(routes) do
        route:to_track():rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
        for _ in route:to_track():playlist():region_list():iter() do takes = takes + 1 end
    end
    row("record takes", takes == #routes, string.format("%d takes of %d samples", takes,
        Session:current_end_sample() - Session:current_start_sample()))

    Session:save_state("", false, false, false, false, false)
    done(0)
elseif mode == "reopen" then
    assert(load_session(config.dir, name), "cannot load the session")
    for _, track in ipairs(config.tracks) do
        local route = Session:route_by_name(track.name)
        local proc = route:isnil() and nil or route:nth_plugin(0)
        if proc == nil or proc:isnil() then
            row(label_of(track, "values after reopen"), false, "the plug-in is gone from the reopened session")
            done(1)
        end
        check(proc, label_of(track, "values after reopen"), track.reopened)
    end

    -- Export objects stay alive until the process ends: releasing them is
    -- where the tool aborts now and then.
    local export = Session:simple_export()
    local ok = export:set_preset("6e696d62-7573-4c00-8000-6461772d6368") -- the script's 32-bit float WAV preset
        or export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348") -- Ardour's "WAV @ session-rate"
    export:set_folder(config.export_dir)
    export:set_name("ardour")
    export:set_range(Session:current_start_sample(), Session:current_end_sample())
    ok = ok and export:check_outputs() and export:run_export()
    row("export", ok, ok and "session range exported" or "Ardour's export failed")
    done(0)
end
