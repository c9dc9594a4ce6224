<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>MonitorArguments</name>
    <message>
        <source>P03 Monitor: the weight a scale sends in P03 frames, its curve and every frame with its time.</source>
        <translation>Monitor P03: o peso que uma balança envia em quadros P03, sua curva e cada quadro com sua hora.</translation>
    </message>
    <message>
        <source>Shows this help.</source>
        <translation>Mostra esta ajuda.</translation>
    </message>
    <message>
        <source>Shows the version.</source>
        <translation>Mostra a versão.</translation>
    </message>
    <message>
        <source>The port shown at the start: a serial device (/dev/ttyUSB0, a link in /dev/serial/by-id, one end of a socat pty pair) or tcp://HOST:PORT. Without it, the last one used.</source>
        <translation>A porta mostrada no início: um dispositivo serial (/dev/ttyUSB0, um link em /dev/serial/by-id, uma ponta de um par de pty do socat) ou tcp://HOST:PORTA. Sem ela, a última usada.</translation>
    </message>
    <message>
        <source>PORT</source>
        <translation>PORTA</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos; (only --port PORT is taken)</source>
        <translation>argumento inesperado '%1' (só --port PORTA é aceito)</translation>
    </message>
    <message>
        <source>--port given more than once</source>
        <translation>--port dado mais de uma vez</translation>
    </message>
    <message>
        <source>--port needs a port</source>
        <translation>--port precisa de uma porta</translation>
    </message>
</context>
<context>
    <name>monitor::CurveView</name>
    <message>
        <source>10 s</source>
        <translation>10 s</translation>
    </message>
    <message>
        <source>30 s</source>
        <translation>30 s</translation>
    </message>
    <message>
        <source>1 min</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>5 min</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>10 min</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>30 min</source>
        <translation>30 min</translation>
    </message>
    <message>
        <source>1 h</source>
        <translation>1 h</translation>
    </message>
    <message>
        <source>&amp;Show the last</source>
        <translation>&amp;Mostrar os últimos</translation>
    </message>
    <message>
        <source>Time shown</source>
        <translation>Tempo mostrado</translation>
    </message>
    <message>
        <source>Stops the curve where it is, to look at it; frames are still read (%1)</source>
        <translation>Para a curva onde está, para examiná-la; os quadros continuam sendo lidos (%1)</translation>
    </message>
    <message>
        <source>Zoom &amp;in</source>
        <translation>Apr&amp;oximar</translation>
    </message>
    <message>
        <source>Half the time (%1); the mouse wheel zooms too</source>
        <translation>Metade do tempo (%1); a roda do mouse também aproxima</translation>
    </message>
    <message>
        <source>Zoom &amp;out</source>
        <translation>A&amp;fastar</translation>
    </message>
    <message>
        <source>Twice the time (%1)</source>
        <translation>O dobro do tempo (%1)</translation>
    </message>
    <message>
        <source>Weight over time</source>
        <translation>Peso ao longo do tempo</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Weight</source>
        <translation>Peso</translation>
    </message>
    <message>
        <source>In motion</source>
        <translation>Em movimento</translation>
    </message>
    <message>
        <source>Res&amp;ume</source>
        <translation>&amp;Retomar</translation>
    </message>
    <message>
        <source>Pa&amp;use</source>
        <translation>Pausa&amp;r</translation>
    </message>
    <message>
        <source>&amp;Pause or resume the curve</source>
        <translation>&amp;Pausar ou retomar a curva</translation>
    </message>
    <message>
        <source>Overload</source>
        <translation>Sobrecarga</translation>
    </message>
</context>
<context>
    <name>monitor::FrameTableModel</name>
    <message>
        <source>net</source>
        <translation>líquido</translation>
    </message>
    <message>
        <source>gross</source>
        <translation>bruto</translation>
    </message>
    <message>
        <source>motion</source>
        <translation>movimento</translation>
    </message>
    <message>
        <source>overload</source>
        <translation>sobrecarga</translation>
    </message>
    <message>
        <source>zero not captured</source>
        <translation>zero não capturado</translation>
    </message>
    <message>
        <source>auto zero</source>
        <translation>auto zero</translation>
    </message>
    <message>
        <source>print</source>
        <translation>imprimir</translation>
    </message>
    <message>
        <source>expanded</source>
        <translation>expandido</translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation>ilegível</translation>
    </message>
    <message>
        <source>none</source>
        <translation>nenhum</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>wrong</source>
        <translation>errado</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Valor</translation>
    </message>
    <message>
        <source>Flags</source>
        <translation>Indicadores</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>Checksum</translation>
    </message>
    <message>
        <source>Bytes (hex)</source>
        <translation>Bytes (hex)</translation>
    </message>
    <message>
        <source>Bytes (text)</source>
        <translation>Bytes (texto)</translation>
    </message>
    <message>
        <source>Tare</source>
        <translation>Tara</translation>
    </message>
</context>
<context>
    <name>monitor::MonitorWindow</name>
    <message>
        <source>The recording stopped: %1</source>
        <translation>A gravação parou: %1</translation>
    </message>
    <message>
        <source>The capture %1 cannot be played: %2</source>
        <translation>A captura %1 não pode ser reproduzida: %2</translation>
    </message>
    <message>
        <source>About P03 Monitor</source>
        <translation>Sobre o Monitor P03</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;P03 Monitor&lt;/b&gt; %1&lt;/p&gt;&lt;p&gt;Shows the weight a scale sends in P03 frames, its curve and every frame with its time, from a serial port, a TCP source or a capture.&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;Monitor P03&lt;/b&gt; %1&lt;/p&gt;&lt;p&gt;Mostra o peso que uma balança envia em quadros P03, sua curva e cada quadro com sua hora, de uma porta serial, de uma fonte TCP ou de uma captura.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>P03 Monitor</source>
        <translation>Monitor P03</translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation>&amp;Porta:</translation>
    </message>
    <message>
        <source>&amp;Baud:</source>
        <translation>&amp;Velocidade:</translation>
    </message>
    <message>
        <source>&amp;Line:</source>
        <translation>Li&amp;nha:</translation>
    </message>
    <message>
        <source>&amp;Dialect:</source>
        <translation>&amp;Dialeto:</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Porta</translation>
    </message>
    <message>
        <source>A serial port (the list follows plugging and unplugging), a device path, or tcp://HOST:PORT for an indicator on the network</source>
        <translation>Uma porta serial (a lista acompanha o que é conectado e desconectado), o caminho de um dispositivo, ou tcp://HOST:PORTA para um indicador na rede</translation>
    </message>
    <message>
        <source>/dev/ttyUSB0 or tcp://host:port</source>
        <translation>/dev/ttyUSB0 ou tcp://host:porta</translation>
    </message>
    <message>
        <source>Baud rate</source>
        <translation>Velocidade em baud</translation>
    </message>
    <message>
        <source>Data bits, parity and stop bits</source>
        <translation>Bits de dados, paridade e bits de parada</translation>
    </message>
    <message>
        <source>Data bits, parity (N none, E even, O odd) and stop bits</source>
        <translation>Bits de dados, paridade (N nenhuma, E par, O ímpar) e bits de parada</translation>
    </message>
    <message>
        <source>Dialect</source>
        <translation>Dialeto</translation>
    </message>
    <message>
        <source>auto</source>
        <translation>auto</translation>
    </message>
    <message>
        <source>classic</source>
        <translation>clássico</translation>
    </message>
    <message>
        <source>standard</source>
        <translation>padrão</translation>
    </message>
    <message>
        <source>auto finds the dialect from the frames&apos; fixed bits and checksum, and again when the frames change</source>
        <translation>auto descobre o dialeto pelos bits fixos e pelo checksum dos quadros, e de novo quando os quadros mudam</translation>
    </message>
    <message>
        <source>Frames</source>
        <translation>Quadros</translation>
    </message>
    <message>
        <source>Only frames that could not be read or whose checksum is wrong</source>
        <translation>Só os quadros que não puderam ser lidos ou cujo checksum está errado</translation>
    </message>
    <message>
        <source>E&amp;xport CSV…</source>
        <translation>E&amp;xportar CSV…</translation>
    </message>
    <message>
        <source>&amp;Raw bytes as they came</source>
        <translation>&amp;Bytes como chegaram</translation>
    </message>
    <message>
        <source>Raw bytes</source>
        <translation>Bytes como chegaram</translation>
    </message>
    <message>
        <source>The last weight read and its flags</source>
        <translation>O último peso lido e seus indicadores</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Arquivo</translation>
    </message>
    <message>
        <source>&amp;Open capture…</source>
        <translation>A&amp;brir captura…</translation>
    </message>
    <message>
        <source>&amp;Record to a capture…</source>
        <translation>&amp;Gravar uma captura…</translation>
    </message>
    <message>
        <source>&amp;Export frames as CSV…</source>
        <translation>&amp;Exportar quadros como CSV…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Sair</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Exibir</translation>
    </message>
    <message>
        <source>&amp;Copy selected frames</source>
        <translation>&amp;Copiar os quadros selecionados</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Aj&amp;uda</translation>
    </message>
    <message>
        <source>&amp;About P03 Monitor</source>
        <translation>&amp;Sobre o Monitor P03</translation>
    </message>
    <message>
        <source>serial number %1</source>
        <translation>número de série %1</translation>
    </message>
    <message>
        <source>Choose a port first.</source>
        <translation>Escolha uma porta primeiro.</translation>
    </message>
    <message>
        <source>Dialect: auto, waiting for a frame</source>
        <translation>Dialeto: auto, esperando um quadro</translation>
    </message>
    <message numerus="yes">
        <source>Dialect: auto, undecided: %n frames in a row fit neither dialect</source>
        <translation>
            <numerusform>Dialeto: auto, indeciso: %n quadro seguido não é de nenhum dialeto</numerusform>
            <numerusform>Dialeto: auto, indeciso: %n quadros seguidos não são de nenhum dialeto</numerusform>
        </translation>
    </message>
    <message>
        <source>its fixed bits are %1&apos;s</source>
        <translation>seus bits fixos são do %1</translation>
    </message>
    <message>
        <source>its fixed bits are of neither dialect</source>
        <translation>seus bits fixos não são de nenhum dialeto</translation>
    </message>
    <message>
        <source>%1 and its %2 checksum holds</source>
        <translation>%1 e seu checksum %2 confere</translation>
    </message>
    <message>
        <source>%1, its checksum byte wrong in both dialects</source>
        <translation>%1, seu byte de checksum errado nos dois dialetos</translation>
    </message>
    <message>
        <source>%1, no checksum byte</source>
        <translation>%1, sem byte de checksum</translation>
    </message>
    <message>
        <source>Dialect: %1 (auto: the first frame that showed it: %2)</source>
        <translation>Dialeto: %1 (auto: o primeiro quadro que o mostrou: %2)</translation>
    </message>
    <message>
        <source>Dialect: %1 (auto, was %2: %3)</source>
        <translation>Dialeto: %1 (auto, era %2: %3)</translation>
    </message>
    <message>
        <source>Not connected.</source>
        <translation>Não conectado.</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>Conectando a %1…</translation>
    </message>
    <message numerus="yes">
        <source>Connected to %1 (reconnected %n times).</source>
        <translation>
            <numerusform>Conectado a %1 (reconectado %n vez).</numerusform>
            <numerusform>Conectado a %1 (reconectado %n vezes).</numerusform>
        </translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation>Conectado a %1.</translation>
    </message>
    <message>
        <source>%1: %2. Waiting for it to come back…</source>
        <translation>%1: %2. Esperando que volte…</translation>
    </message>
    <message>
        <source>Cannot open %1: %2.</source>
        <translation>Não foi possível abrir %1: %2.</translation>
    </message>
    <message>
        <source>Playing the capture %1 at its recorded pace.</source>
        <translation>Reproduzindo a captura %1 no ritmo em que foi gravada.</translation>
    </message>
    <message>
        <source>Recording to %1.</source>
        <translation>Gravando em %1.</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation>&amp;Conectar</translation>
    </message>
    <message>
        <source>Dis&amp;connect</source>
        <translation>Des&amp;conectar</translation>
    </message>
    <message>
        <source>Opens the port and shows what it reads</source>
        <translation>Abre a porta e mostra o que ela lê</translation>
    </message>
    <message>
        <source>Closes the port</source>
        <translation>Fecha a porta</translation>
    </message>
    <message numerus="yes">
        <source>%n frames</source>
        <translation>
            <numerusform>%n quadro</numerusform>
            <numerusform>%n quadros</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n bad</source>
        <translation>
            <numerusform>%n ruim</numerusform>
            <numerusform>%n ruins</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 frames/s</source>
        <translation>%1 quadros/s</translation>
    </message>
    <message>
        <source>Dialect: %1</source>
        <translation>Dialeto: %1</translation>
    </message>
    <message>
        <source>No frame for %1 s</source>
        <translation>Nenhum quadro há %1 s</translation>
    </message>
    <message>
        <source>Open a capture</source>
        <translation>Abrir uma captura</translation>
    </message>
    <message>
        <source>Captures (*.cap);;All files (*)</source>
        <translation>Capturas (*.cap);;Todos os arquivos (*)</translation>
    </message>
    <message>
        <source>Record to a capture</source>
        <translation>Gravar uma captura</translation>
    </message>
    <message>
        <source>Captures (*.cap)</source>
        <translation>Capturas (*.cap)</translation>
    </message>
    <message>
        <source>Export the frames as CSV</source>
        <translation>Exportar os quadros como CSV</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Arquivos CSV (*.csv)</translation>
    </message>
    <message>
        <source>The frames could not be written to %1: %2</source>
        <translation>Não foi possível gravar os quadros em %1: %2</translation>
    </message>
    <message>
        <source>Fr&amp;ames</source>
        <translation>&amp;Quadros</translation>
    </message>
    <message>
        <source>Bad frames o&amp;nly</source>
        <translation>&amp;Só quadros ruins</translation>
    </message>
    <message>
        <source>Cop&amp;y</source>
        <translation>Cop&amp;iar</translation>
    </message>
    <message>
        <source>Playing the raw bytes of %1 at the pace of the line&apos;s settings.</source>
        <translation>Reproduzindo os bytes brutos de %1 no ritmo das configurações da linha.</translation>
    </message>
    <message>
        <source>Copies the selected rows for a spreadsheet or a program, tab-separated, with a line of the columns&apos; names (%1)</source>
        <translation>Copia as linhas selecionadas para uma planilha ou um programa, separadas por tabulação, com uma linha com os nomes das colunas (%1)</translation>
    </message>
    <message>
        <source>Cl&amp;ear</source>
        <translation>&amp;Limpar</translation>
    </message>
    <message>
        <source>Forgets the frames, the curve, the raw bytes and the counts shown so far</source>
        <translation>Esquece os quadros, a curva, os bytes e as contagens mostrados até agora</translation>
    </message>
    <message>
        <source>Playback &amp;speed</source>
        <translation>&amp;Velocidade de reprodução</translation>
    </message>
    <message>
        <source>×&amp;1, the recorded pace</source>
        <translation>×&amp;1, o ritmo gravado</translation>
    </message>
    <message>
        <source>×1&amp;0</source>
        <translation>×1&amp;0</translation>
    </message>
    <message>
        <source>&amp;As fast as possible</source>
        <translation>O mais &amp;rápido possível</translation>
    </message>
    <message>
        <source>Cl&amp;ear frames and curve</source>
        <translation>&amp;Limpar quadros e curva</translation>
    </message>
    <message>
        <source>Playing the raw bytes of %1 at ten times the pace of the line&apos;s settings.</source>
        <translation>Reproduzindo os bytes brutos de %1 a dez vezes o ritmo das configurações da linha.</translation>
    </message>
    <message>
        <source>Playing the raw bytes of %1 as fast as possible.</source>
        <translation>Reproduzindo os bytes brutos de %1 o mais rápido possível.</translation>
    </message>
    <message>
        <source>Playing the capture %1 at ten times its recorded pace.</source>
        <translation>Reproduzindo a captura %1 a dez vezes o ritmo em que foi gravada.</translation>
    </message>
    <message>
        <source>Playing the capture %1 as fast as possible.</source>
        <translation>Reproduzindo a captura %1 o mais rápido possível.</translation>
    </message>
    <message>
        <source>%1 is being read. Close it and play %2?</source>
        <translation>%1 está sendo lida. Fechá-la e reproduzir %2?</translation>
    </message>
    <message numerus="yes">
        <source>Played the raw bytes of %1 to their end: %n frames in %2.</source>
        <translation>
            <numerusform>Os bytes brutos de %1 foram reproduzidos até o fim: %n quadro em %2.</numerusform>
            <numerusform>Os bytes brutos de %1 foram reproduzidos até o fim: %n quadros em %2.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Played the capture %1 to its end: %n frames in %2.</source>
        <translation>
            <numerusform>A captura %1 foi reproduzida até o fim: %n quadro em %2.</numerusform>
            <numerusform>A captura %1 foi reproduzida até o fim: %n quadros em %2.</numerusform>
        </translation>
    </message>
    <message>
        <source>The file %1 is empty: there is nothing to play.</source>
        <translation>O arquivo %1 está vazio: não há nada para reproduzir.</translation>
    </message>
    <message>
        <source>Every byte read has bit 7 set, as when an indicator&apos;s 7 data bits (7E1) are read as 8: choose its line settings under Line.</source>
        <translation>Todo byte lido tem o bit 7 ligado, como quando os 7 bits de dados de um indicador (7E1) são lidos como 8: escolha as configurações de linha dele em Linha.</translation>
    </message>
    <message numerus="yes">
        <source>It was cut short: its last %n bytes are part of a delivery that was not written whole, and are not played.</source>
        <translation>
            <numerusform>Ela foi cortada: seu último %n byte é parte de uma entrega que não foi gravada inteira, e não é reproduzido.</numerusform>
            <numerusform>Ela foi cortada: seus últimos %n bytes são parte de uma entrega que não foi gravada inteira, e não são reproduzidos.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The capture %1 holds no whole delivery: it was cut short inside its header, after %n bytes.</source>
        <translation>
            <numerusform>A captura %1 não contém nenhuma entrega inteira: ela foi cortada dentro do cabeçalho, depois de %n byte.</numerusform>
            <numerusform>A captura %1 não contém nenhuma entrega inteira: ela foi cortada dentro do cabeçalho, depois de %n bytes.</numerusform>
        </translation>
    </message>
    <message>
        <source>The capture %1 holds no delivery: it ends after its header.</source>
        <translation>A captura %1 não contém nenhuma entrega: ela termina depois do cabeçalho.</translation>
    </message>
    <message numerus="yes">
        <source>The capture %1 holds no whole delivery: after its header come only %n bytes of one that was cut short.</source>
        <translation>
            <numerusform>A captura %1 não contém nenhuma entrega inteira: depois do cabeçalho vem só %n byte de uma que foi cortada.</numerusform>
            <numerusform>A captura %1 não contém nenhuma entrega inteira: depois do cabeçalho vêm só %n bytes de uma que foi cortada.</numerusform>
        </translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>não é um arquivo comum</translation>
    </message>
    <message>
        <source>it is a directory, not a regular file</source>
        <translation>é um diretório, não um arquivo comum</translation>
    </message>
    <message>
        <source>it is a FIFO (a named pipe), not a regular file</source>
        <translation>é um FIFO (um pipe nomeado), não um arquivo comum</translation>
    </message>
    <message>
        <source>it is a character device, not a regular file</source>
        <translation>é um dispositivo de caracteres, não um arquivo comum</translation>
    </message>
    <message>
        <source>it is a block device, not a regular file</source>
        <translation>é um dispositivo de blocos, não um arquivo comum</translation>
    </message>
    <message>
        <source>it is a socket, not a regular file</source>
        <translation>é um socket, não um arquivo comum</translation>
    </message>
    <message>
        <source>Tares the load on the platform: the indicator shows the net weight from then on</source>
        <translation>Tara a carga sobre a plataforma: o indicador mostra o peso líquido a partir daí</translation>
    </message>
    <message>
        <source>Sets the scale&apos;s zero to what lies on it now; an indicator refuses it while the load moves</source>
        <translation>Faz do que está sobre a balança agora o seu zero; um indicador recusa enquanto a carga se move</translation>
    </message>
    <message>
        <source>Clears the tare: the indicator shows the gross weight again</source>
        <translation>Limpa a tara: o indicador volta a mostrar o peso bruto</translation>
    </message>
    <message>
        <source>Asks the indicator for a print: a ticket, or a frame from a scale that sends on demand</source>
        <translation>Pede ao indicador uma impressão: um tíquete, ou um quadro de uma balança que envia sob demanda</translation>
    </message>
    <message>
        <source>%1 (%2; sends %3 to the indicator)</source>
        <translation>%1 (%2; envia %3 ao indicador)</translation>
    </message>
    <message>
        <source>Tare</source>
        <translation>Tara</translation>
    </message>
    <message>
        <source>Zero</source>
        <translation>Zero</translation>
    </message>
    <message>
        <source>Clear tare</source>
        <translation>Limpar tara</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Imprimir</translation>
    </message>
    <message>
        <source>%1: sent, waiting for the next frames…</source>
        <translation>%1: enviado, aguardando os próximos quadros…</translation>
    </message>
    <message numerus="yes">
        <source>%1 not sent: %n commands still wait for their answer</source>
        <translation>
            <numerusform>%1 não enviado: %n comando ainda aguarda sua resposta</numerusform>
            <numerusform>%1 não enviado: %n comandos ainda aguardam sua resposta</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 not sent: the port refused it (%2)</source>
        <translation>%1 não enviado: a porta o recusou (%2)</translation>
    </message>
    <message>
        <source>%1 not sent: the port is not open</source>
        <translation>%1 não enviado: a porta não está aberta</translation>
    </message>
    <message>
        <source>%1 refused (%2)</source>
        <translation>%1 recusado (%2)</translation>
    </message>
    <message>
        <source>Tare taken</source>
        <translation>Tara feita</translation>
    </message>
    <message>
        <source>Tare taken: %1</source>
        <translation>Tara feita: %1</translation>
    </message>
    <message>
        <source>Zero taken</source>
        <translation>Zero feito</translation>
    </message>
    <message>
        <source>Tare cleared</source>
        <translation>Tara limpa</translation>
    </message>
    <message>
        <source>Print answered</source>
        <translation>Impressão atendida</translation>
    </message>
    <message>
        <source>%1 refused: the scale was in motion</source>
        <translation>%1 recusado: a balança estava em movimento</translation>
    </message>
    <message>
        <source>%1 refused: the scale was out of range</source>
        <translation>%1 recusado: a balança estava fora da faixa</translation>
    </message>
    <message>
        <source>%1 refused: the gross weight was below zero</source>
        <translation>%1 recusado: o peso bruto estava abaixo de zero</translation>
    </message>
    <message numerus="yes">
        <source>%1: no answer (%n frames showed no change)</source>
        <translation>
            <numerusform>%1: sem resposta (%n quadro não mostrou mudança)</numerusform>
            <numerusform>%1: sem resposta (%n quadros não mostraram mudança)</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: no answer (no frame within %2 s)</source>
        <translation>%1: sem resposta (nenhum quadro em %2 s)</translation>
    </message>
    <message>
        <source>&amp;Tare</source>
        <translation>&amp;Tara</translation>
    </message>
    <message>
        <source>&amp;Zero</source>
        <translation>&amp;Zero</translation>
    </message>
    <message>
        <source>&amp;Clear tare</source>
        <translation>&amp;Limpar tara</translation>
    </message>
    <message>
        <source>&amp;Print</source>
        <translation>&amp;Imprimir</translation>
    </message>
    <message>
        <source>Co&amp;mmands</source>
        <translation>Balan&amp;ça</translation>
    </message>
    <message>
        <source>%1: overtaken by %2 before the frames showed it</source>
        <translation>%1: passado à frente por %2 antes que os quadros o mostrassem</translation>
    </message>
    <message>
        <source>&amp;Record weighing</source>
        <translation>&amp;Registrar pesagem</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Pesar</translation>
    </message>
    <message>
        <source>Alibi &amp;log…</source>
        <translation>Arquivo &amp;de álibi…</translation>
    </message>
    <message>
        <source>Chooses the file the weighings are recorded in</source>
        <translation>Escolhe o arquivo em que as pesagens são registradas</translation>
    </message>
    <message>
        <source>Records the present stable weight in the alibi log (%1): once per weighing, with its number and hash</source>
        <translation>Registra o peso estável de agora no arquivo de álibi (%1): uma vez por pesagem, com seu número e hash</translation>
    </message>
    <message>
        <source>Weighing %1 recorded (hash %2…)</source>
        <translation>Pesagem %1 registrada (hash %2…)</translation>
    </message>
    <message>
        <source>Already recorded as weighing %1 (hash %2…): put on another load</source>
        <translation>Já registrada como pesagem %1 (hash %2…): coloque outra carga</translation>
    </message>
    <message>
        <source>Not recorded: no weight has been stable for %1 s</source>
        <translation>Não registrada: nenhum peso ficou estável por %1 s</translation>
    </message>
    <message>
        <source>Not recorded: the alibi log refused it: %1</source>
        <translation>Não registrada: o arquivo de álibi a recusou: %1</translation>
    </message>
    <message>
        <source>The alibi log of weighings</source>
        <translation>O arquivo de álibi das pesagens</translation>
    </message>
    <message>
        <source>Alibi logs (*.db);;All files (*)</source>
        <translation>Arquivos de álibi (*.db);;Todos os arquivos (*)</translation>
    </message>
</context>
<context>
    <name>monitor::WeightPanel</name>
    <message>
        <source>no frame yet</source>
        <translation>nenhum quadro ainda</translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation>ilegível</translation>
    </message>
    <message>
        <source>Weight: %1</source>
        <translation>Peso: %1</translation>
    </message>
    <message>
        <source>No frame came for a while: this is the last weight read.</source>
        <translation>Nenhum quadro chegou há algum tempo: este é o último peso lido.</translation>
    </message>
    <message>
        <source>Stable</source>
        <translation>Estável</translation>
    </message>
    <message>
        <source>Gross</source>
        <translation>Bruto</translation>
    </message>
    <message>
        <source>Overload</source>
        <translation>Sobrecarga</translation>
    </message>
    <message>
        <source>Zero</source>
        <translation>Zero</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>Checksum</translation>
    </message>
    <message>
        <source>Motion</source>
        <translation>Movimento</translation>
    </message>
    <message>
        <source>Net</source>
        <translation>Líquido</translation>
    </message>
    <message>
        <source>In range</source>
        <translation>Na faixa</translation>
    </message>
    <message>
        <source>Zero not captured</source>
        <translation>Zero não capturado</translation>
    </message>
    <message>
        <source>Zero captured</source>
        <translation>Zero capturado</translation>
    </message>
    <message>
        <source>Auto zero</source>
        <translation>Auto zero</translation>
    </message>
    <message>
        <source>No auto zero</source>
        <translation>Sem auto zero</translation>
    </message>
    <message>
        <source>Unreadable frame</source>
        <translation>Quadro ilegível</translation>
    </message>
    <message>
        <source>No checksum</source>
        <translation>Sem checksum</translation>
    </message>
    <message>
        <source>Checksum OK</source>
        <translation>Checksum OK</translation>
    </message>
    <message>
        <source>Checksum wrong</source>
        <translation>Checksum errado</translation>
    </message>
    <message>
        <source>Weight: %1 (checksum wrong)</source>
        <translation>Peso: %1 (checksum errado)</translation>
    </message>
    <message>
        <source>The frame&apos;s checksum is wrong: this may not be the weight the scale sent.</source>
        <translation>O checksum do quadro está errado: este pode não ser o peso que a balança enviou.</translation>
    </message>
    <message>
        <source>The scale is out of range (over or under its capacity): the frame carries no weight.</source>
        <translation>A balança está fora da faixa (acima ou abaixo da capacidade): o quadro não traz peso.</translation>
    </message>
    <message>
        <source>Tare %1</source>
        <translation>Tara %1</translation>
    </message>
</context>
</TS>
