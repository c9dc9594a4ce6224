#!/usr/bin/env python3
"""Writes the Brazilian Portuguese texts and the English plural forms into the .ts files that
lupdate keeps up to date with the code:
    cmake --build build --target p03_monitor_lib_lupdate && monitor/translations/fill_translations.py
A text of the code that has no translation here is reported, and stays unfinished."""
import html
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

PT = {
    # the curve
    "10 s": "10 s", "30 s": "30 s", "1 min": "1 min", "5 min": "5 min", "10 min": "10 min",
    "30 min": "30 min", "1 h": "1 h",
    "&Show the last": "&Mostrar os últimos",
    "Time shown": "Tempo mostrado",
    "Res&ume": "&Retomar",
    "Pa&use": "Pausa&r",
    "Stops the curve where it is, to look at it; frames are still read (%1)":
        "Para a curva onde está, para examiná-la; os quadros continuam sendo lidos (%1)",
    "Zoom &in": "Apr&oximar",
    "Half the time (%1); the mouse wheel zooms too": "Metade do tempo (%1); a roda do mouse também aproxima",
    "Zoom &out": "A&fastar",
    "Twice the time (%1)": "O dobro do tempo (%1)",
    "Weight over time": "Peso ao longo do tempo",
    "Time": "Hora",
    "Weight": "Peso",
    "In motion": "Em movimento",
    # the table
    "net": "líquido", "gross": "bruto", "motion": "movimento", "overload": "sobrecarga",
    "zero not captured": "zero não capturado", "auto zero": "auto zero", "print": "imprimir",
    "expanded": "expandido", "unreadable": "ilegível", "none": "nenhum", "OK": "OK", "wrong": "errado",
    "Value": "Valor", "Tare": "Tara", "Flags": "Indicadores", "Checksum": "Checksum",
    "Bytes (hex)": "Bytes (hex)", "Bytes (text)": "Bytes (texto)",
    # the window
    "The recording stopped: %1": "A gravação parou: %1",
    "The capture %1 cannot be played: %2": "A captura %1 não pode ser reproduzida: %2",
    "About P03 Monitor": "Sobre o Monitor P03",
    "<p><b>P03 Monitor</b> %1</p><p>Shows the weight a scale sends in P03 frames, its curve and every frame "
    "with its time, from a serial port, a TCP source or a capture.</p>":
        "<p><b>Monitor P03</b> %1</p><p>Mostra o peso que uma balança envia em quadros P03, sua curva e cada "
        "quadro com sua hora, de uma porta serial, de uma fonte TCP ou de uma captura.</p>",
    "P03 Monitor": "Monitor P03",
    "&Port:": "&Porta:", "&Baud:": "&Velocidade:", "&Line:": "Li&nha:", "&Dialect:": "&Dialeto:",
    "Port": "Porta",
    "A serial port (the list follows plugging and unplugging), a device path, or tcp://HOST:PORT for an "
    "indicator on the network":
        "Uma porta serial (a lista acompanha o que é conectado e desconectado), o caminho de um dispositivo, "
        "ou tcp://HOST:PORTA para um indicador na rede",
    "/dev/ttyUSB0 or tcp://host:port": "/dev/ttyUSB0 ou tcp://host:porta",
    "Baud rate": "Velocidade em baud",
    "Data bits, parity and stop bits": "Bits de dados, paridade e bits de parada",
    "Data bits, parity (N none, E even, O odd) and stop bits":
        "Bits de dados, paridade (N nenhuma, E par, O ímpar) e bits de parada",
    "Dialect": "Dialeto", "auto": "auto", "classic": "clássico", "standard": "padrão",
    "auto finds the dialect from the frames' fixed bits and checksum, and again when the frames change":
        "auto descobre o dialeto pelos bits fixos e pelo checksum dos quadros, e de novo quando os quadros mudam",
    "Fr&ames": "&Quadros", "Frames": "Quadros",
    "Bad frames o&nly": "&Só quadros ruins",
    "Only frames that could not be read or whose checksum is wrong":
        "Só os quadros que não puderam ser lidos ou cujo checksum está errado",
    "Cop&y": "Cop&iar",
    "Copies the selected rows for a spreadsheet or a program, tab-separated, with a line of the columns' names (%1)":
        "Copia as linhas selecionadas para uma planilha ou um programa, separadas por tabulação, com uma linha com "
        "os nomes das colunas (%1)",
    "Cl&ear": "&Limpar",
    "Forgets the frames, the curve, the raw bytes and the counts shown so far":
        "Esquece os quadros, a curva, os bytes e as contagens mostrados até agora",
    "Cl&ear frames and curve": "&Limpar quadros e curva",
    "Playback &speed": "&Velocidade de reprodução",
    "×&1, the recorded pace": "×&1, o ritmo gravado",
    "×1&0": "×1&0",
    "&As fast as possible": "O mais &rápido possível",
    "Every byte read has bit 7 set, as when an indicator's 7 data bits (7E1) are read as 8: choose its line "
    "settings under Line.":
        "Todo byte lido tem o bit 7 ligado, como quando os 7 bits de dados de um indicador (7E1) são lidos como 8: "
        "escolha as configurações de linha dele em Linha.",
    "Playing the raw bytes of %1 at ten times the pace of the line's settings.":
        "Reproduzindo os bytes brutos de %1 a dez vezes o ritmo das configurações da linha.",
    "Playing the raw bytes of %1 as fast as possible.": "Reproduzindo os bytes brutos de %1 o mais rápido possível.",
    "Playing the capture %1 at ten times its recorded pace.":
        "Reproduzindo a captura %1 a dez vezes o ritmo em que foi gravada.",
    "Playing the capture %1 as fast as possible.": "Reproduzindo a captura %1 o mais rápido possível.",
    "%1 is being read. Close it and play %2?": "%1 está sendo lida. Fechá-la e reproduzir %2?",
    "The file %1 is empty: there is nothing to play.": "O arquivo %1 está vazio: não há nada para reproduzir.",
    "The capture %1 holds no delivery: it ends after its header.":
        "A captura %1 não contém nenhuma entrega: ela termina depois do cabeçalho.",
    "E&xport CSV…": "E&xportar CSV…",
    "&Raw bytes as they came": "&Bytes como chegaram",
    "Raw bytes": "Bytes como chegaram",
    "The last weight read and its flags": "O último peso lido e seus indicadores",
    "&File": "&Arquivo",
    "&Open capture…": "A&brir captura…",
    "&Record to a capture…": "&Gravar uma captura…",
    "&Export frames as CSV…": "&Exportar quadros como CSV…",
    "&Quit": "&Sair",
    "&View": "&Exibir",
    "&Copy selected frames": "&Copiar os quadros selecionados",
    "&Pause or resume the curve": "&Pausar ou retomar a curva",
    "&Help": "Aj&uda",
    "&About P03 Monitor": "&Sobre o Monitor P03",
    "serial number %1": "número de série %1",
    "Choose a port first.": "Escolha uma porta primeiro.",
    # why a port failed: the words of comm/port_reasons.cpp, which holds both languages
    "it is a directory, not a regular file": "é um diretório, não um arquivo comum",
    "it is a FIFO (a named pipe), not a regular file": "é um FIFO (um pipe nomeado), não um arquivo comum",
    "it is a character device, not a regular file": "é um dispositivo de caracteres, não um arquivo comum",
    "it is a block device, not a regular file": "é um dispositivo de blocos, não um arquivo comum",
    "it is a socket, not a regular file": "é um socket, não um arquivo comum",
    "it is not a regular file": "não é um arquivo comum",
    "Dialect: auto, waiting for a frame": "Dialeto: auto, esperando um quadro",
    "its fixed bits are %1's": "seus bits fixos são do %1",
    "its fixed bits are of neither dialect": "seus bits fixos não são de nenhum dialeto",
    "%1 and its %2 checksum holds": "%1 e seu checksum %2 confere",
    "%1, its checksum byte wrong in both dialects": "%1, seu byte de checksum errado nos dois dialetos",
    "%1, no checksum byte": "%1, sem byte de checksum",
    "Dialect: %1 (auto: the first frame that showed it: %2)": "Dialeto: %1 (auto: o primeiro quadro que o mostrou: %2)",
    "Dialect: %1 (auto, was %2: %3)": "Dialeto: %1 (auto, era %2: %3)",
    "Not connected.": "Não conectado.",
    "Connecting to %1…": "Conectando a %1…",
    "Connected to %1.": "Conectado a %1.",
    "%1: %2. Waiting for it to come back…": "%1: %2. Esperando que volte…",
    "Cannot open %1: %2.": "Não foi possível abrir %1: %2.",
    "Playing the capture %1 at its recorded pace.": "Reproduzindo a captura %1 no ritmo em que foi gravada.",
    "Playing the raw bytes of %1 at the pace of the line's settings.":
        "Reproduzindo os bytes brutos de %1 no ritmo das configurações da linha.",
    "Recording to %1.": "Gravando em %1.",
    "&Connect": "&Conectar",
    "Dis&connect": "Des&conectar",
    "Opens the port and shows what it reads": "Abre a porta e mostra o que ela lê",
    "Closes the port": "Fecha a porta",
    "%1 frames/s": "%1 quadros/s",
    "Dialect: %1": "Dialeto: %1",
    "No frame for %1 s": "Nenhum quadro há %1 s",
    "Open a capture": "Abrir uma captura",
    "Captures (*.cap);;All files (*)": "Capturas (*.cap);;Todos os arquivos (*)",
    "Record to a capture": "Gravar uma captura",
    "Captures (*.cap)": "Capturas (*.cap)",
    "Export the frames as CSV": "Exportar os quadros como CSV",
    "CSV files (*.csv)": "Arquivos CSV (*.csv)",
    "The frames could not be written to %1: %2": "Não foi possível gravar os quadros em %1: %2",
    # the weight
    "Weight: %1": "Peso: %1",
    "no frame yet": "nenhum quadro ainda",
    "Weight: %1 (checksum wrong)": "Peso: %1 (checksum errado)",
    "Tare %1": "Tara %1",
    "The frame's checksum is wrong: this may not be the weight the scale sent.":
        "O checksum do quadro está errado: este pode não ser o peso que a balança enviou.",
    "The scale is out of range (over or under its capacity): the frame carries no weight.":
        "A balança está fora da faixa (acima ou abaixo da capacidade): o quadro não traz peso.",
    "No frame came for a while: this is the last weight read.":
        "Nenhum quadro chegou há algum tempo: este é o último peso lido.",
    "Stable": "Estável", "Gross": "Bruto", "Overload": "Sobrecarga", "Zero": "Zero", "Motion": "Movimento",
    "Net": "Líquido", "In range": "Na faixa", "Zero not captured": "Zero não capturado",
    "Zero captured": "Zero capturado", "Auto zero": "Auto zero", "No auto zero": "Sem auto zero",
    "Unreadable frame": "Quadro ilegível", "No checksum": "Sem checksum", "Checksum OK": "Checksum OK",
    "Checksum wrong": "Checksum errado",
    # the commands to the indicator
    "Co&mmands": "Balan&ça",
    "Tares the load on the platform: the indicator shows the net weight from then on":
        "Tara a carga sobre a plataforma: o indicador mostra o peso líquido a partir daí",
    "Sets the scale's zero to what lies on it now; an indicator refuses it while the load moves":
        "Faz do que está sobre a balança agora o seu zero; um indicador recusa enquanto a carga se move",
    "Clears the tare: the indicator shows the gross weight again":
        "Limpa a tara: o indicador volta a mostrar o peso bruto",
    "Asks the indicator for a print: a ticket, or a frame from a scale that sends on demand":
        "Pede ao indicador uma impressão: um tíquete, ou um quadro de uma balança que envia sob demanda",
    "%1 (%2; sends %3 to the indicator)": "%1 (%2; envia %3 ao indicador)",
    "Clear tare": "Limpar tara", "Print": "Imprimir",
    "&Tare": "&Tara", "&Zero": "&Zero", "&Clear tare": "&Limpar tara", "&Print": "&Imprimir",
    "%1: sent, waiting for the next frames…": "%1: enviado, aguardando os próximos quadros…",
    "%1 not sent: the port refused it (%2)": "%1 não enviado: a porta o recusou (%2)",
    "%1 not sent: the port is not open": "%1 não enviado: a porta não está aberta",
    "%1 refused (%2)": "%1 recusado (%2)",
    "Tare taken": "Tara feita", "Tare taken: %1": "Tara feita: %1", "Zero taken": "Zero feito",
    "Tare cleared": "Tara limpa", "Print answered": "Impressão atendida",
    "%1 refused: the scale was in motion": "%1 recusado: a balança estava em movimento",
    "%1 refused: the scale was out of range": "%1 recusado: a balança estava fora da faixa",
    "%1 refused: the gross weight was below zero": "%1 recusado: o peso bruto estava abaixo de zero",
    "%1: no answer (no frame within %2 s)": "%1: sem resposta (nenhum quadro em %2 s)",
    "%1: overtaken by %2 before the frames showed it": "%1: passado à frente por %2 antes que os quadros o mostrassem",
    # the weighings kept in the alibi log
    "&Record weighing": "&Registrar pesagem", "Record": "Pesar",
    "Records the present stable weight in the alibi log (%1): once per weighing, with its number and hash":
        "Registra o peso estável de agora no arquivo de álibi (%1): uma vez por pesagem, com seu número e hash",
    "Alibi &log…": "Arquivo &de álibi…",
    "Chooses the file the weighings are recorded in": "Escolhe o arquivo em que as pesagens são registradas",
    "The alibi log of weighings": "O arquivo de álibi das pesagens",
    "Alibi logs (*.db);;All files (*)": "Arquivos de álibi (*.db);;Todos os arquivos (*)",
    "Weighing %1 recorded (hash %2…)": "Pesagem %1 registrada (hash %2…)",
    "Already recorded as weighing %1 (hash %2…): put on another load":
        "Já registrada como pesagem %1 (hash %2…): coloque outra carga",
    "Not recorded: no weight has been stable for %1 s": "Não registrada: nenhum peso ficou estável por %1 s",
    "Not recorded: the alibi log refused it: %1": "Não registrada: o arquivo de álibi a recusou: %1",
    # the command line
    "P03 Monitor: the weight a scale sends in P03 frames, its curve and every frame with its time.":
        "Monitor P03: o peso que uma balança envia em quadros P03, sua curva e cada quadro com sua hora.",
    "Shows this help.": "Mostra esta ajuda.",
    "Shows the version.": "Mostra a versão.",
    "The port shown at the start: a serial device (/dev/ttyUSB0, a link in /dev/serial/by-id, one end of a "
    "socat pty pair) or tcp://HOST:PORT. Without it, the last one used.":
        "A porta mostrada no início: um dispositivo serial (/dev/ttyUSB0, um link em /dev/serial/by-id, uma "
        "ponta de um par de pty do socat) ou tcp://HOST:PORTA. Sem ela, a última usada.",
    "PORT": "PORTA",
    "unexpected argument '%1' (only --port PORT is taken)": "argumento inesperado '%1' (só --port PORTA é aceito)",
    "--port given more than once": "--port dado mais de uma vez",
    "--port needs a port": "--port precisa de uma porta",
}

# Texts with a count: (singular, plural).
PT_PLURAL = {
    "Dialect: auto, undecided: %n frames in a row fit neither dialect":
        ("Dialeto: auto, indeciso: %n quadro seguido não é de nenhum dialeto",
         "Dialeto: auto, indeciso: %n quadros seguidos não são de nenhum dialeto"),
    "Connected to %1 (reconnected %n times).":
        ("Conectado a %1 (reconectado %n vez).", "Conectado a %1 (reconectado %n vezes)."),
    "%n frames": ("%n quadro", "%n quadros"),
    "%n bad": ("%n ruim", "%n ruins"),
    "It was cut short: its last %n bytes are part of a delivery that was not written whole, and are not played.":
        ("Ela foi cortada: seu último %n byte é parte de uma entrega que não foi gravada inteira, e não é reproduzido.",
         "Ela foi cortada: seus últimos %n bytes são parte de uma entrega que não foi gravada inteira, e não são "
         "reproduzidos."),
    "Played the raw bytes of %1 to their end: %n frames in %2.":
        ("Os bytes brutos de %1 foram reproduzidos até o fim: %n quadro em %2.",
         "Os bytes brutos de %1 foram reproduzidos até o fim: %n quadros em %2."),
    "Played the capture %1 to its end: %n frames in %2.":
        ("A captura %1 foi reproduzida até o fim: %n quadro em %2.",
         "A captura %1 foi reproduzida até o fim: %n quadros em %2."),
    "The capture %1 holds no whole delivery: it was cut short inside its header, after %n bytes.":
        ("A captura %1 não contém nenhuma entrega inteira: ela foi cortada dentro do cabeçalho, depois de %n byte.",
         "A captura %1 não contém nenhuma entrega inteira: ela foi cortada dentro do cabeçalho, depois de %n bytes."),
    "The capture %1 holds no whole delivery: after its header come only %n bytes of one that was cut short.":
        ("A captura %1 não contém nenhuma entrega inteira: depois do cabeçalho vem só %n byte de uma que foi cortada.",
         "A captura %1 não contém nenhuma entrega inteira: depois do cabeçalho vêm só %n bytes de uma que foi "
         "cortada."),
    "%1 not sent: %n commands still wait for their answer":
        ("%1 não enviado: %n comando ainda aguarda sua resposta",
         "%1 não enviado: %n comandos ainda aguardam sua resposta"),
    "%1: no answer (%n frames showed no change)":
        ("%1: sem resposta (%n quadro não mostrou mudança)", "%1: sem resposta (%n quadros não mostraram mudança)"),
}
EN_PLURAL = {
    "Dialect: auto, undecided: %n frames in a row fit neither dialect":
        ("Dialect: auto, undecided: %n frame fits neither dialect",
         "Dialect: auto, undecided: %n frames in a row fit neither dialect"),
    "Connected to %1 (reconnected %n times).":
        ("Connected to %1 (reconnected %n time).", "Connected to %1 (reconnected %n times)."),
    "%n frames": ("%n frame", "%n frames"),
    "%n bad": ("%n bad", "%n bad"),
    "It was cut short: its last %n bytes are part of a delivery that was not written whole, and are not played.":
        ("It was cut short: its last %n byte is part of a delivery that was not written whole, and is not played.",
         "It was cut short: its last %n bytes are part of a delivery that was not written whole, and are not played."),
    "Played the raw bytes of %1 to their end: %n frames in %2.":
        ("Played the raw bytes of %1 to their end: %n frame in %2.",
         "Played the raw bytes of %1 to their end: %n frames in %2."),
    "Played the capture %1 to its end: %n frames in %2.":
        ("Played the capture %1 to its end: %n frame in %2.", "Played the capture %1 to its end: %n frames in %2."),
    "The capture %1 holds no whole delivery: it was cut short inside its header, after %n bytes.":
        ("The capture %1 holds no whole delivery: it was cut short inside its header, after %n byte.",
         "The capture %1 holds no whole delivery: it was cut short inside its header, after %n bytes."),
    "The capture %1 holds no whole delivery: after its header come only %n bytes of one that was cut short.":
        ("The capture %1 holds no whole delivery: after its header comes only %n byte of one that was cut short.",
         "The capture %1 holds no whole delivery: after its header come only %n bytes of one that was cut short."),
    "%1 not sent: %n commands still wait for their answer":
        ("%1 not sent: %n command still waits for its answer", "%1 not sent: %n commands still wait for their answer"),
    "%1: no answer (%n frames showed no change)":
        ("%1: no answer (%n frame showed no change)", "%1: no answer (%n frames showed no change)"),
}

MESSAGE = re.compile(r'(<message( numerus="yes")?>\s*<source>(.*?)</source>\s*)<translation[^>]*?(/>|>.*?</translation>)',
                     re.S)


def fill(path, singular, plural):
    text = path.read_text(encoding="utf-8")
    missing = []

    def replace(m):
        head, numerus, source = m.group(1), m.group(2), html.unescape(m.group(3))
        if numerus:
            forms = plural.get(source)
            if not forms:
                missing.append(source)
                return m.group(0)
            body = "".join(f"\n            <numerusform>{html.escape(f, quote=False)}</numerusform>" for f in forms)
            return f"{head}<translation>{body}\n        </translation>"
        if singular is None:  # English: the source is the text
            return m.group(0)
        if source not in singular:
            missing.append(source)
            return m.group(0)
        return f"{head}<translation>{html.escape(singular[source], quote=False)}</translation>"

    text = MESSAGE.sub(replace, text)
    path.write_text(text, encoding="utf-8")
    return missing


missing = fill(HERE / "p03-monitor_pt_BR.ts", PT, PT_PLURAL)
missing += [m for m in fill(HERE / "p03-monitor_en.ts", None, EN_PLURAL) if "%n" in m]
for m in missing:
    print("no translation:", m, file=sys.stderr)
sys.exit(1 if missing else 0)
