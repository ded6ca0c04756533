<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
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
        <translation>PipeWire (serveur injoignable, reconnexion en cours)</translation>
    </message>
    <message>
        <source>demo audio (no audio server found)</source>
        <translation>audio de démonstration (aucun serveur audio trouvé)</translation>
    </message>
    <message>
        <source>demo audio (chosen at start)</source>
        <translation>audio de démonstration (choisi au démarrage)</translation>
    </message>
    <message>
        <source>PipeWire (server not responding)</source>
        <extracomment>A line of the tray icon&apos;s tooltip, under the system output: the audio server is there but does not answer.</extracomment>
        <translation>PipeWire (le serveur ne répond pas)</translation>
    </message>
</context>
<context>
    <name>TrayMenu</name>
    <message>
        <source>System output</source>
        <translation>Sortie système</translation>
    </message>
    <message>
        <source>System output: %1</source>
        <translation>Sortie système&#xa0;: %1</translation>
    </message>
    <message>
        <source>No output devices</source>
        <translation>Aucun appareil de sortie</translation>
    </message>
    <message>
        <source>Open</source>
        <extracomment>Opens the panel.</extracomment>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
</context>
<context>
    <name>VolumeSliderAccessible</name>
    <message>
        <source>Volume in percent, %1 to %2</source>
        <translation>Volume en pourcentage, de %1 à %2</translation>
    </message>
</context>
<context>
    <name>quavella::AppDelegate</name>
    <message>
        <source>System output: none</source>
        <translation>Sortie système&#xa0;: aucune</translation>
    </message>
    <message>
        <source>System output: %1</source>
        <translation>Sortie système&#xa0;: %1</translation>
    </message>
</context>
<context>
    <name>quavella::AppRow</name>
    <message>
        <source>Playing</source>
        <translation>Lecture en cours</translation>
    </message>
    <message>
        <source>L+R: normal stereo. L or R: play this app in mono on only the left or right channel.</source>
        <translation>L+R&#xa0;: stéréo normale. L ou R&#xa0;: lire cette application en mono sur le seul canal gauche ou droit.</translation>
    </message>
    <message>
        <source>Normal stereo</source>
        <translation>Stéréo normale</translation>
    </message>
    <message>
        <source>Mono on the left channel only</source>
        <translation>Mono sur le canal gauche uniquement</translation>
    </message>
    <message>
        <source>Mono on the right channel only</source>
        <translation>Mono sur le canal droit uniquement</translation>
    </message>
    <message>
        <source>%1%</source>
        <extracomment>An app&apos;s volume as a percentage, for example &quot;100%&quot;.</extracomment>
        <translation>%1&#x202f;%</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Rétablir le son</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Couper le son</translation>
    </message>
    <message>
        <source>Mute %1</source>
        <extracomment>Screen readers&apos; names of a row&apos;s controls; %1 is the app&apos;s name.</extracomment>
        <translation>Couper le son de «&#xa0;%1&#xa0;»</translation>
    </message>
    <message>
        <source>%1 volume</source>
        <translation>Volume de «&#xa0;%1&#xa0;»</translation>
    </message>
    <message>
        <source>%1 output</source>
        <translation>Sortie de «&#xa0;%1&#xa0;»</translation>
    </message>
    <message>
        <source>%1 channels</source>
        <translation>Canaux de «&#xa0;%1&#xa0;»</translation>
    </message>
    <message>
        <source>System output</source>
        <translation>Sortie système</translation>
    </message>
    <message>
        <source>Disconnected device</source>
        <translation>Appareil déconnecté</translation>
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
        <translation>%1 (non connecté)</translation>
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
        <translation>Utilisation : quavella [--backend=pipewire|demo|auto]
              quavella --help | --version
              quavella ctl COMMANDE [ARGUMENTS]

Quavella se loge dans la zone de notification : son panneau donne à chaque application qui émet du
son un volume propre (de 0 à 150 %), une coupure du son, un appareil de sortie et des canaux, et
il affiche, change et conserve la sortie système. Le relancer pendant qu&apos;il tourne ouvre le panneau
de celui qui tourne déjà.

Il passe par PipeWire lorsqu&apos;un serveur PipeWire est joignable et montre sinon un monde de
démonstration ; --backend (ou QUAVELLA_BACKEND) impose l&apos;un ou l&apos;autre.

quavella ctl pilote l&apos;utilitaire en cours d&apos;exécution depuis des scripts et des raccourcis clavier ;
voir quavella ctl --help.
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
        <translation>Utilisation : quavella ctl COMMANDE [ARGUMENTS]

Pilote le Quavella en cours d&apos;exécution : les mêmes changements que dans son panneau, enregistrés et
affichés aussitôt.

Commandes :
  status [--json]           les appareils, la sortie système et chaque application avec ses
                            réglages
  set APP OPTION...         modifier une application ; les options s&apos;appliquent dans l&apos;ordre donné :
      --volume V              0.5 ou 50% fixe le volume, +5% ou -0.1 le modifie : un nombre
                              de 0 à 1.5, ou un pourcentage (le volume reste entre 0 et 150 %)
      --mute on|off|toggle
      --output UID|system     lire sur cet appareil (un UID donné par status), ou suivre la
                              sortie système
      --channels stereo|left|right
  output UID                faire de cet appareil la sortie système
  keep on|off               garder la sortie système après connexion, réveil et rebranchement
  launch-at-login on|off    lancer Quavella à la connexion
  reset-apps                oublier les réglages de toutes les applications
  show                      ouvrir le panneau
  --help, --version

APP est la clé d&apos;une application (voir status), son nom ou le début de celui-ci, sans tenir compte
de la casse, du moment qu&apos;il ne désigne qu&apos;une seule application. « -- » termine les options :
quavella ctl set --volume 50% -- -app désigne l&apos;application « -app ».

Code de retour : 0 en cas de succès ; 1 si Quavella n&apos;est pas lancé ou si la requête échoue ; 2 pour
une erreur d&apos;utilisation.

Exemple, pour un raccourci clavier : quavella ctl set firefox --volume +5%
</translation>
    </message>
</context>
<context>
    <name>quavella::MenuView</name>
    <message>
        <source>System output</source>
        <translation>Sortie système</translation>
    </message>
    <message>
        <source>Keep this output after login, wake and replugging</source>
        <translation>Garder cette sortie après connexion, réveil et rebranchement</translation>
    </message>
    <message>
        <source>Apps</source>
        <translation>Applications</translation>
    </message>
    <message>
        <source>Per-app volume, routing and L/R need macOS 14.2 or later. On this Mac, Quavella manages the system output only.</source>
        <translation>Le volume, la sortie et L/R par application nécessitent macOS 14.2 ou ultérieur. Sur ce Mac, Quavella ne gère que la sortie système.</translation>
    </message>
    <message>
        <source>Play some audio and the app will show up here.</source>
        <translation>Les applications qui émettent du son apparaissent ici.</translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation>Lancer à la connexion</translation>
    </message>
    <message>
        <source>Reset apps</source>
        <translation>Réinitialiser les apps</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Kept output: %1</source>
        <translation>Sortie conservée&#xa0;: %1</translation>
    </message>
    <message>
        <source>Kept output: %1 (not connected)</source>
        <translation>Sortie conservée&#xa0;: %1 (non connectée)</translation>
    </message>
</context>
</TS>
