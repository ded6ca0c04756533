<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" sourcelanguage="en">
<context>
    <name>QObject</name>
    <message>
        <source>PipeWire</source>
        <extracomment>A line of the tray icon&apos;s tooltip, under the system output: the audio server the utility works on.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PipeWire (server not reachable; reconnecting)</source>
        <extracomment>A line of the tray icon&apos;s tooltip, under the system output: the audio server went away, the utility waits for it.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>demo audio (no audio server found)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>demo audio (chosen at start)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PipeWire (server not responding)</source>
        <extracomment>A line of the tray icon&apos;s tooltip, under the system output: the audio server is there but does not answer.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrayMenu</name>
    <message>
        <source>System output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System output: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No output devices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <extracomment>Opens the panel.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VolumeSliderAccessible</name>
    <message>
        <source>Volume in percent, %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quavella::AppDelegate</name>
    <message>
        <source>System output: none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System output: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quavella::AppRow</name>
    <message>
        <source>Playing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>L+R: normal stereo. L or R: play this app in mono on only the left or right channel.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal stereo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mono on the left channel only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mono on the right channel only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1%</source>
        <extracomment>An app&apos;s volume as a percentage, for example &quot;100%&quot;.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute %1</source>
        <extracomment>Screen readers&apos; names of a row&apos;s controls; %1 is the app&apos;s name.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 channels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;%1%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;%1%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (not connected)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quavella::CommandLine</name>
    <message>
        <source>Usage: quavella [--backend=pipewire|demo|auto]
       quavella --help | --version
       quavella ctl COMMAND [ARGUMENTS]

Quavella lives in the system tray: its panel gives every application that plays sound its own
volume (0 to 150%), mute, output device and channels, and shows, switches and keeps the system
output. Starting it again while it runs opens the running one&apos;s panel.

It plays through PipeWire when a PipeWire server is reachable and otherwise shows a demo world;
--backend (or QUAVELLA_BACKEND) forces either.

quavella ctl controls the running utility from scripts and key bindings; see quavella ctl --help.
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quavella::CtlCommandLine</name>
    <message>
        <source>Usage: quavella ctl COMMAND [ARGUMENTS]

Controls the running Quavella: the same changes as in its panel, stored and shown there at once.

Commands:
  status [--json]           devices, the system output and every app with its settings
  set APP OPTION...         change one app; the options apply in the order given:
      --volume V              0.5 or 50% sets the volume, +5% or -0.1 changes it: a number
                              from 0 to 1.5, or a percentage (the volume stays within 0 to 150%)
      --mute on|off|toggle
      --output UID|system     play on that device (a UID from status), or follow the system output
      --channels stereo|left|right
  output UID                make that device the system output
  keep on|off               keep the system output after login, wake and replugging
  launch-at-login on|off    start Quavella when you log in
  reset-apps                forget the settings of every app
  show                      open the panel
  --help, --version

APP is an app&apos;s key (see status) or its name or the start of it, in any case, as long as that fits
one app only. &quot;--&quot; ends the options: quavella ctl set --volume 50% -- -app names the app &quot;-app&quot;.

Exit status: 0 on success; 1 when Quavella is not running or the request fails; 2 for a usage error.

Example, for a key binding: quavella ctl set firefox --volume +5%
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quavella::MenuView</name>
    <message>
        <source>System output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep this output after login, wake and replugging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Per-app volume, routing and L/R need macOS 14.2 or later. On this Mac, Quavella manages the system output only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play some audio and the app will show up here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept output: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept output: %1 (not connected)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
