/*
 * Turns a failure value into a sentence for the user. The tcp flag picks one of two constant
 * tables, the error number picks the row, and the language and detail asked for pick the text
 * within it. Placeholders in a detailed text are then filled from the failure's figures and system
 * words. A kind without a row falls back to the system's words, or to a general phrase when there
 * are none. Nothing here changes shared state, so the result depends on the arguments alone.
 */
#include "port_reasons.h"

#include <iterator>

namespace p03 {

namespace {

// A reason in one language: plain, and detailed where it says more. In the detailed text {why}
// stands for the system's words, {ms} for the timeout, {unsent} and {bytes} for a write cut short.
struct Words {
    // Both texts are UTF-8 and must be read with fromUtf8, or the Portuguese accents break. This
    // one must not be null, since it is the fallback whenever the detailed text cannot be used.
    const char* plain;
    const char* detailed = nullptr;  // none: the plain text says it all
};

// The error is a plain int so that one row type serves both error enums. The rows are filled by
// position: English must come before Portuguese.
struct Row {
    int error;
    Words english;
    Words portuguese;
};

// The tools' English and the windows' Portuguese are what their users and tests have always read.
const Row kSerialRows[] = {
    {CommPortDriver::NoError, {"no error"}, {"nenhum erro"}},
    {CommPortDriver::DeviceNotFoundError, {"no such device"}, {"dispositivo não encontrado"}},
    {CommPortDriver::PermissionError, {"permission denied (is the user in the 'dialout' group?)"},
     {"permissão negada (o usuário precisa fazer parte do grupo 'dialout')"}},
    {CommPortDriver::DeviceBusyError, {"device is busy (another program has it open)"},
     {"dispositivo ocupado (outro programa está com a porta aberta)"}},
    {CommPortDriver::NotSerialDeviceError, {"not a serial device", "not a serial device ({why})"},
     {"não é um dispositivo serial", "não é um dispositivo serial ({why})"}},
    {CommPortDriver::OpenError, {"the device would not open", "the device would not open ({why})"},
     {"não foi possível abrir o dispositivo", "não foi possível abrir o dispositivo ({why})"}},
    {CommPortDriver::NotOpenError, {"the port is not open"}, {"a porta não está aberta"}},
    {CommPortDriver::WriteTimeoutError,
     {"the device accepted nothing in time", "the device accepted nothing for {ms} ms; {unsent} of {bytes} bytes were not sent"},
     {"o dispositivo não aceitou os dados dentro do tempo de envio",
      "o dispositivo não aceitou nada por {ms} ms; {unsent} de {bytes} bytes não foram enviados"}},
    {CommPortDriver::WriteError, {"the device refused the bytes", "the device refused the bytes ({why})"},
     {"o dispositivo recusou os dados", "o dispositivo recusou os dados ({why})"}},
    {CommPortDriver::DeviceLostError,
     {"the device went away; the port was closed", "the device went away ({why}); the port was closed"},
     {"o dispositivo foi desconectado; a porta foi fechada", "o dispositivo foi desconectado ({why}); a porta foi fechada"}},
};

// A new error kind needs a row here, or its users get only the system's words. Row order does not
// matter, because rows are found by their error number.
const Row kTcpRows[] = {
    {TcpSource::NoError, {"no error"}, {"nenhum erro"}},
    {TcpSource::AddressError, {"not an address of the form tcp://HOST:PORT"},
     {"não é um endereço da forma tcp://HOST:PORTA"}},
    {TcpSource::HostNotFoundError, {"host not found", "host not found ({why})"},
     {"host não encontrado", "host não encontrado ({why})"}},
    {TcpSource::RefusedError, {"connection refused"}, {"conexão recusada"}},
    {TcpSource::TimeoutError, {"no answer", "no answer within {ms} ms"}, {"sem resposta", "sem resposta em {ms} ms"}},
    {TcpSource::LostError, {"the connection was lost", "the connection was lost ({why})"},
     {"a conexão caiu", "a conexão caiu ({why})"}},
    {TcpSource::OtherError, {"the connection failed", "the connection failed ({why})"},
     {"a conexão falhou", "a conexão falhou ({why})"}},
};

// The two enums number their errors independently, so the same int can mean different things in
// each; the table has to be chosen before the number is compared. Returns null when no row
// matches, which the caller must handle.
const Row* rowOf(const LinkFailure& failure)
{
    const Row* begin = failure.tcp ? std::begin(kTcpRows) : std::begin(kSerialRows);
    const Row* end = failure.tcp ? std::end(kTcpRows) : std::end(kSerialRows);
    for (const Row* row = begin; row != end; ++row) {
        if (row->error == failure.error)
            return row;
    }
    return nullptr;
}

}  // namespace

QString failureReason(const LinkFailure& failure, Language language, Detail detail)
{
    // With no row, the system's words are returned whatever language was asked for, even when
    // Plain was requested.
    const Row* row = rowOf(failure);
    if (!row)
        return failure.systemWords.isEmpty()
                   ? QString::fromUtf8(language == Language::English ? "unknown error" : "erro desconhecido")
                   : failure.systemWords;
    // A null detailed text falls back to the plain one. So does a text with {why} when there are
    // no system words: NotSerialDeviceError then reads "not a serial device". The write timeout
    // text has no {why}, so it stays detailed without them.
    const Words& words = language == Language::English ? row->english : row->portuguese;
    // Without the system's words a detailed text would hold an empty pair of parentheses.
    const bool detailed = detail == Detail::Detailed && words.detailed
                          && (!failure.systemWords.isEmpty() || !QString::fromUtf8(words.detailed).contains(QLatin1String("{why}")));
    QString text = QString::fromUtf8(detailed ? words.detailed : words.plain);
    // A write timeout with timeoutMs 500, unsentBytes 20 and frameBytes 64 reads "the device
    // accepted nothing for 500 ms; 20 of 64 bytes were not sent". Replacing a placeholder the text
    // does not hold changes nothing, so every kind can pass through the same steps.
    if (detailed) {
        text.replace(QLatin1String("{ms}"), QString::number(failure.timeoutMs));
        text.replace(QLatin1String("{unsent}"), QString::number(failure.unsentBytes));
        text.replace(QLatin1String("{bytes}"), QString::number(failure.frameBytes));
        // Last: the system's words are not searched for the others.
        text.replace(QLatin1String("{why}"), failure.systemWords);
    }
    return text;
}

}  // namespace p03
