<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>MonitorArguments</name>
    <message>
        <source>P03 Monitor: the weight a scale sends in P03 frames, its curve and every frame with its time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows this help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows the version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The port shown at the start: a serial device (/dev/ttyUSB0, a link in /dev/serial/by-id, one end of a socat pty pair) or tcp://HOST:PORT. Without it, the last one used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PORT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos; (only --port PORT is taken)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--port given more than once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--port needs a port</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>monitor::CurveView</name>
    <message>
        <source>10 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>30 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>30 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 h</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Show the last</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time shown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stops the curve where it is, to look at it; frames are still read (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Half the time (%1); the mouse wheel zooms too</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Twice the time (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weight over time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weight</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In motion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Res&amp;ume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pa&amp;use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Pause or resume the curve</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Overload</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>monitor::FrameTableModel</name>
    <message>
        <source>net</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>gross</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>motion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>overload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>zero not captured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>auto zero</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>expanded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wrong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Flags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bytes (hex)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bytes (text)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tare</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>monitor::MonitorWindow</name>
    <message>
        <source>The recording stopped: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The capture %1 cannot be played: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About P03 Monitor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;P03 Monitor&lt;/b&gt; %1&lt;/p&gt;&lt;p&gt;Shows the weight a scale sends in P03 frames, its curve and every frame with its time, from a serial port, a TCP source or a capture.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>P03 Monitor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Baud:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Line:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Dialect:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A serial port (the list follows plugging and unplugging), a device path, or tcp://HOST:PORT for an indicator on the network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>/dev/ttyUSB0 or tcp://host:port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Baud rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data bits, parity and stop bits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data bits, parity (N none, E even, O odd) and stop bits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dialect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>auto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>classic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>standard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>auto finds the dialect from the frames&apos; fixed bits and checksum, and again when the frames change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frames</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only frames that could not be read or whose checksum is wrong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xport CSV…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Raw bytes as they came</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Raw bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The last weight read and its flags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open capture…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Record to a capture…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Export frames as CSV…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Copy selected frames</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About P03 Monitor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>serial number %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a port first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dialect: auto, waiting for a frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Dialect: auto, undecided: %n frames in a row fit neither dialect</source>
        <translation>
            <numerusform>Dialect: auto, undecided: %n frame fits neither dialect</numerusform>
            <numerusform>Dialect: auto, undecided: %n frames in a row fit neither dialect</numerusform>
        </translation>
    </message>
    <message>
        <source>its fixed bits are %1&apos;s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its fixed bits are of neither dialect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 and its %2 checksum holds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, its checksum byte wrong in both dialects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, no checksum byte</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dialect: %1 (auto: the first frame that showed it: %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dialect: %1 (auto, was %2: %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not connected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Connected to %1 (reconnected %n times).</source>
        <translation>
            <numerusform>Connected to %1 (reconnected %n time).</numerusform>
            <numerusform>Connected to %1 (reconnected %n times).</numerusform>
        </translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2. Waiting for it to come back…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playing the capture %1 at its recorded pace.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dis&amp;connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens the port and shows what it reads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closes the port</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n frames</source>
        <translation>
            <numerusform>%n frame</numerusform>
            <numerusform>%n frames</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n bad</source>
        <translation>
            <numerusform>%n bad</numerusform>
            <numerusform>%n bad</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 frames/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dialect: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No frame for %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open a capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Captures (*.cap);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record to a capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Captures (*.cap)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export the frames as CSV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The frames could not be written to %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fr&amp;ames</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bad frames o&amp;nly</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cop&amp;y</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playing the raw bytes of %1 at the pace of the line&apos;s settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copies the selected rows for a spreadsheet or a program, tab-separated, with a line of the columns&apos; names (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cl&amp;ear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forgets the frames, the curve, the raw bytes and the counts shown so far</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playback &amp;speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>×&amp;1, the recorded pace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>×1&amp;0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;As fast as possible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cl&amp;ear frames and curve</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playing the raw bytes of %1 at ten times the pace of the line&apos;s settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playing the raw bytes of %1 as fast as possible.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playing the capture %1 at ten times its recorded pace.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playing the capture %1 as fast as possible.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is being read. Close it and play %2?</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Played the raw bytes of %1 to their end: %n frames in %2.</source>
        <translation>
            <numerusform>Played the raw bytes of %1 to their end: %n frame in %2.</numerusform>
            <numerusform>Played the raw bytes of %1 to their end: %n frames in %2.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Played the capture %1 to its end: %n frames in %2.</source>
        <translation>
            <numerusform>Played the capture %1 to its end: %n frame in %2.</numerusform>
            <numerusform>Played the capture %1 to its end: %n frames in %2.</numerusform>
        </translation>
    </message>
    <message>
        <source>The file %1 is empty: there is nothing to play.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every byte read has bit 7 set, as when an indicator&apos;s 7 data bits (7E1) are read as 8: choose its line settings under Line.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>It was cut short: its last %n bytes are part of a delivery that was not written whole, and are not played.</source>
        <translation>
            <numerusform>It was cut short: its last %n byte is part of a delivery that was not written whole, and is not played.</numerusform>
            <numerusform>It was cut short: its last %n bytes are part of a delivery that was not written whole, and are not played.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The capture %1 holds no whole delivery: it was cut short inside its header, after %n bytes.</source>
        <translation>
            <numerusform>The capture %1 holds no whole delivery: it was cut short inside its header, after %n byte.</numerusform>
            <numerusform>The capture %1 holds no whole delivery: it was cut short inside its header, after %n bytes.</numerusform>
        </translation>
    </message>
    <message>
        <source>The capture %1 holds no delivery: it ends after its header.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>The capture %1 holds no whole delivery: after its header come only %n bytes of one that was cut short.</source>
        <translation>
            <numerusform>The capture %1 holds no whole delivery: after its header comes only %n byte of one that was cut short.</numerusform>
            <numerusform>The capture %1 holds no whole delivery: after its header come only %n bytes of one that was cut short.</numerusform>
        </translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a directory, not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a FIFO (a named pipe), not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a character device, not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a block device, not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a socket, not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tares the load on the platform: the indicator shows the net weight from then on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sets the scale&apos;s zero to what lies on it now; an indicator refuses it while the load moves</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clears the tare: the indicator shows the gross weight again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asks the indicator for a print: a ticket, or a frame from a scale that sends on demand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2; sends %3 to the indicator)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zero</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear tare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: sent, waiting for the next frames…</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 not sent: %n commands still wait for their answer</source>
        <translation>
            <numerusform>%1 not sent: %n command still waits for its answer</numerusform>
            <numerusform>%1 not sent: %n commands still wait for their answer</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 not sent: the port refused it (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 not sent: the port is not open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 refused (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tare taken</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tare taken: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zero taken</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tare cleared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print answered</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 refused: the scale was in motion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 refused: the scale was out of range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 refused: the gross weight was below zero</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1: no answer (%n frames showed no change)</source>
        <translation>
            <numerusform>%1: no answer (%n frame showed no change)</numerusform>
            <numerusform>%1: no answer (%n frames showed no change)</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: no answer (no frame within %2 s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Tare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Zero</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Clear tare</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Co&amp;mmands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: overtaken by %2 before the frames showed it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Record weighing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alibi &amp;log…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chooses the file the weighings are recorded in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Records the present stable weight in the alibi log (%1): once per weighing, with its number and hash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weighing %1 recorded (hash %2…)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Already recorded as weighing %1 (hash %2…): put on another load</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not recorded: no weight has been stable for %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not recorded: the alibi log refused it: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The alibi log of weighings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alibi logs (*.db);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>monitor::WeightPanel</name>
    <message>
        <source>no frame yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weight: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No frame came for a while: this is the last weight read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gross</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Overload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zero</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Motion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Net</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zero not captured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zero captured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto zero</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No auto zero</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unreadable frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No checksum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checksum OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checksum wrong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weight: %1 (checksum wrong)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The frame&apos;s checksum is wrong: this may not be the weight the scale sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The scale is out of range (over or under its capacity): the frame carries no weight.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tare %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
