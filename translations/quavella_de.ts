<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>QObject</name>
    <message>
        <source>PipeWire</source>
        <extracomment>A line of the tray icon&apos;s tooltip, under the system output: the audio server the utility works on.</extracomment>
        <translation>PipeWire</translation>
    </message>
    <message>
        <source>PipeWire (server not reachable; reconnecting)</source>
        <extracomment>A line of the tray icon&apos;s tooltip, under the system output: the audio server went away, the utility waits for it.</extracomment>
        <translation>PipeWire (Server nicht erreichbar, Verbindung wird wiederhergestellt)</translation>
    </message>
    <message>
        <source>demo audio (no audio server found)</source>
        <translation>Demo-Audio (kein Audioserver gefunden)</translation>
    </message>
    <message>
        <source>demo audio (chosen at start)</source>
        <translation>Demo-Audio (beim Start gewählt)</translation>
    </message>
    <message>
        <source>PipeWire (server not responding)</source>
        <extracomment>A line of the tray icon&apos;s tooltip, under the system output: the audio server is there but does not answer.</extracomment>
        <translation>PipeWire (Server antwortet nicht)</translation>
    </message>
</context>
<context>
    <name>TrayMenu</name>
    <message>
        <source>System output</source>
        <translation>Systemausgabe</translation>
    </message>
    <message>
        <source>System output: %1</source>
        <translation>Systemausgabe: %1</translation>
    </message>
    <message>
        <source>No output devices</source>
        <translation>Keine Ausgabegeräte</translation>
    </message>
    <message>
        <source>Open</source>
        <extracomment>Opens the panel.</extracomment>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>VolumeSliderAccessible</name>
    <message>
        <source>Volume in percent, %1 to %2</source>
        <translation>Lautstärke in Prozent, %1 bis %2</translation>
    </message>
</context>
<context>
    <name>quavella::AppDelegate</name>
    <message>
        <source>System output: none</source>
        <translation>Systemausgabe: keine</translation>
    </message>
    <message>
        <source>System output: %1</source>
        <translation>Systemausgabe: %1</translation>
    </message>
</context>
<context>
    <name>quavella::AppRow</name>
    <message>
        <source>Playing</source>
        <translation>Wiedergabe läuft</translation>
    </message>
    <message>
        <source>L+R: normal stereo. L or R: play this app in mono on only the left or right channel.</source>
        <translation>L+R: normales Stereo. L oder R: diese App in Mono nur auf dem linken oder rechten Kanal wiedergeben.</translation>
    </message>
    <message>
        <source>Normal stereo</source>
        <translation>Normales Stereo</translation>
    </message>
    <message>
        <source>Mono on the left channel only</source>
        <translation>Mono nur auf dem linken Kanal</translation>
    </message>
    <message>
        <source>Mono on the right channel only</source>
        <translation>Mono nur auf dem rechten Kanal</translation>
    </message>
    <message>
        <source>%1%</source>
        <extracomment>An app&apos;s volume as a percentage, for example &quot;100%&quot;.</extracomment>
        <translation>%1&#x202f;%</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Stummschaltung aufheben</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Stummschalten</translation>
    </message>
    <message>
        <source>Mute %1</source>
        <extracomment>Screen readers&apos; names of a row&apos;s controls; %1 is the app&apos;s name.</extracomment>
        <translation>%1 stummschalten</translation>
    </message>
    <message>
        <source>%1 volume</source>
        <translation>Lautstärke von %1</translation>
    </message>
    <message>
        <source>%1 output</source>
        <translation>Ausgabe von %1</translation>
    </message>
    <message>
        <source>%1 channels</source>
        <translation>Kanäle von %1</translation>
    </message>
    <message>
        <source>System output</source>
        <translation>Systemausgabe</translation>
    </message>
    <message>
        <source>Disconnected device</source>
        <translation>Getrenntes Gerät</translation>
    </message>
    <message>
        <source>&gt;%1%</source>
        <translation>&gt;%1&#x202f;%</translation>
    </message>
    <message>
        <source>&lt;%1%</source>
        <translation>&lt;%1&#x202f;%</translation>
    </message>
    <message>
        <source>%1 (not connected)</source>
        <translation>%1 (nicht verbunden)</translation>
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
        <translation>Aufruf: quavella [--backend=pipewire|demo|auto]
        quavella --help | --version
        quavella ctl BEFEHL [ARGUMENTE]

Quavella sitzt in der Systemleiste: Sein Bedienfeld gibt jeder App, die Ton wiedergibt, eine eigene
Lautstärke (0 bis 150 %), Stummschaltung, ein Ausgabegerät und Kanäle, und es zeigt, wechselt und
behält die Systemausgabe. Ein erneuter Start, während es läuft, öffnet das Bedienfeld des laufenden
Quavella.

Es spielt über PipeWire, wenn ein PipeWire-Server erreichbar ist, und zeigt sonst eine Demo-Welt;
--backend (oder QUAVELLA_BACKEND) erzwingt eines von beiden.

quavella ctl steuert das laufende Programm aus Skripten und Tastenkürzeln; siehe quavella ctl --help.
</translation>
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
        <translation>Aufruf: quavella ctl BEFEHL [ARGUMENTE]

Steuert das laufende Quavella: dieselben Änderungen wie in seinem Bedienfeld, gespeichert und dort
sofort angezeigt.

Befehle:
  status [--json]           Geräte, die Systemausgabe und jede App mit ihren Einstellungen
  set APP OPTION...         eine App ändern; die Optionen gelten in der angegebenen Reihenfolge:
      --volume V              0.5 oder 50% setzt die Lautstärke, +5% oder -0.1 ändert sie: eine Zahl
                              von 0 bis 1.5 oder ein Prozentwert (die Lautstärke bleibt bei 0 bis 150 %)
      --mute on|off|toggle
      --output UID|system     auf diesem Gerät abspielen (eine UID aus status) oder der Systemausgabe
                              folgen
      --channels stereo|left|right
  output UID                dieses Gerät zur Systemausgabe machen
  keep on|off               die Systemausgabe nach Anmelden, Aufwachen und Einstecken behalten
  launch-at-login on|off    Quavella beim Anmelden starten
  reset-apps                die Einstellungen aller Apps vergessen
  show                      das Bedienfeld öffnen
  --help, --version

APP ist der Schlüssel einer App (siehe status) oder ihr Name oder dessen Anfang, in beliebiger
Groß- und Kleinschreibung, solange das auf nur eine App passt. „--“ beendet die Optionen:
quavella ctl set --volume 50% -- -app meint die App „-app“.

Rückgabewert: 0 bei Erfolg; 1, wenn Quavella nicht läuft oder die Anfrage scheitert; 2 bei einem
Aufruffehler.

Beispiel für ein Tastenkürzel: quavella ctl set firefox --volume +5%
</translation>
    </message>
</context>
<context>
    <name>quavella::MenuView</name>
    <message>
        <source>System output</source>
        <translation>Systemausgabe</translation>
    </message>
    <message>
        <source>Keep this output after login, wake and replugging</source>
        <translation>Ausgabe nach Anmelden, Aufwachen und Einstecken behalten</translation>
    </message>
    <message>
        <source>Apps</source>
        <translation>Apps</translation>
    </message>
    <message>
        <source>Per-app volume, routing and L/R need macOS 14.2 or later. On this Mac, Quavella manages the system output only.</source>
        <translation>Lautstärke, Ausgabe und L/R je App erfordern macOS 14.2 oder neuer. Auf diesem Mac verwaltet Quavella nur die Systemausgabe.</translation>
    </message>
    <message>
        <source>Play some audio and the app will show up here.</source>
        <translation>Apps, die Ton wiedergeben, erscheinen hier.</translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation>Beim Anmelden starten</translation>
    </message>
    <message>
        <source>Reset apps</source>
        <translation>Apps zurücksetzen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Kept output: %1</source>
        <translation>Beibehaltene Ausgabe: %1</translation>
    </message>
    <message>
        <source>Kept output: %1 (not connected)</source>
        <translation>Beibehaltene Ausgabe: %1 (nicht verbunden)</translation>
    </message>
</context>
</TS>
