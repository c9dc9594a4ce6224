#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The P03 frame and the fixed serial line both programs use.
namespace p03 {

// Framing bytes on the wire: STX opens a frame, CR closes its payload (a checksum byte may follow).
inline constexpr char STX = 2;
inline constexpr char CR = 13;

// Codes the reader strips from everything it receives: framing, line feed and XON.
inline constexpr char NUL = 0;
inline constexpr char LF = 10;
inline constexpr char DC1 = 17;
inline constexpr char kRemovedCodes[] = {NUL, STX, LF, CR, DC1};
// One lookup per received byte instead of five comparisons: the reader runs it on every byte.
inline constexpr auto kRemovedTable = [] {
    std::array<bool, 256> table{};
    for (char c : kRemovedCodes)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();
inline constexpr bool isRemovedCode(char c)
{
    return kRemovedTable[static_cast<unsigned char>(c)];
}

// Frame layout: STX, three status bytes, weight and tare of six digits each, CR, optional checksum.
inline constexpr std::size_t kStatusCount = 3;
inline constexpr std::size_t kFieldWidth = 6;
inline constexpr std::size_t kPayloadLength = kStatusCount + 2 * kFieldWidth;  // 15
// A blank tare is sent as no tare field at all: the status words and the weight, then CR.
inline constexpr std::size_t kShortPayloadLength = kStatusCount + kFieldWidth;  // 9
inline constexpr std::size_t kFrameLength = 1 + kPayloadLength + 1;            // 17
inline constexpr std::size_t kFrameLengthWithChecksum = kFrameLength + 1;      // 18

// 1-based positions of the fields inside a cleaned payload.
inline constexpr std::size_t kSwaPos = 1;
inline constexpr std::size_t kSwbPos = 2;
inline constexpr std::size_t kSwcPos = 3;
inline constexpr std::size_t kPesoPos = 4;
inline constexpr std::size_t kTaraPos = 10;

// The checksum is the low byte of the status bytes, both fields as integers, and this constant.
inline constexpr int kChecksumBias = 17;

// Status word A: decimal position in bits 0-2, increment code in bits 3-4.
inline constexpr int kSwaIncrementShift = 3;
// Bits the writer always sets, so that no status byte is ever one of the stripped codes.
inline constexpr std::uint8_t kSwaFixedBits = 0x20;  // bit 5
inline constexpr std::uint8_t kSwbFixedBits = 0x30;  // bits 4 and 5
inline constexpr std::uint8_t kSwcFixedBits = 0x60;  // bits 5 and 6
// "Paridade Par" is an ordinary user flag in bit 7 of every status word.
inline constexpr std::uint8_t kParidadeParBit = 0x80;

// SWB flags.
inline constexpr std::uint8_t kSwbPesoLiquido = 0x01;
inline constexpr std::uint8_t kSwbPesoNegativo = 0x02;
inline constexpr std::uint8_t kSwbSobrecarga = 0x04;
inline constexpr std::uint8_t kSwbMotion = 0x08;
inline constexpr std::uint8_t kSwbAutoZerado = 0x40;

// SWC flags.
inline constexpr std::uint8_t kSwcTeclaImprimir = 0x08;
inline constexpr std::uint8_t kSwcExpandido = 0x10;

// Line settings: fixed for both programs.
inline constexpr int kBaudRate = 4800;
inline constexpr int kDataBits = 8;
inline constexpr int kStopBits = 2;
enum class LineParity { None, Even, Odd };
inline constexpr LineParity kParity = LineParity::Even;
inline constexpr bool kHardwareFlow = false;
inline constexpr bool kSoftwareFlow = false;
enum class LineFlow { None, Hardware, Software };
inline constexpr LineFlow kFlow = kHardwareFlow ? LineFlow::Hardware : kSoftwareFlow ? LineFlow::Software : LineFlow::None;
inline constexpr const char* kDefaultPortName = "\\\\.\\COM1";

// A serial line as p03 may open it; the windows always use the one made of the constants above.
struct LineSettings {
    int baudRate = kBaudRate;
    int dataBits = kDataBits;
    LineParity parity = kParity;
    int stopBits = kStopBits;
    LineFlow flow = kFlow;

    // Bits on the wire per byte: the start bit, the data bits, the parity bit and the stop bits.
    int bitsPerByte() const { return 1 + dataBits + (parity == LineParity::None ? 0 : 1) + stopBits; }
    // "8E2": data bits, parity letter, stop bits.
    std::string framingName() const;
};

// The rates and framings p03 offers: the standard rates of serial adapters from 1200 up, and the
// framings indicators are documented with.
inline constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr const char* kFramingNames[] = {"8E2", "8E1", "8N1", "8N2", "7E1", "7E2", "7O1"};

// The framing of a name in kFramingNames (any case), taking the rate from line; nothing for
// another name.
std::optional<LineSettings> withFraming(LineSettings line, std::string_view name);
bool isOfferedBaudRate(int baud);

// When bytes go out on a line kept busy: byte i at i x bitsPerByte / (baud x speed) seconds.
class LinePace {
public:
    // speed above 0: 1 is the line's own pace, 2 twice as fast.
    LinePace(const LineSettings& line, double speed)
        : m_bytesPerSecond(static_cast<double>(line.baudRate) / line.bitsPerByte() * speed)
    {
    }
    // How many bytes are due once elapsed has passed since the first, which is due at once.
    std::uint64_t bytesDue(std::chrono::nanoseconds elapsed) const
    {
        return 1 + static_cast<std::uint64_t>(std::chrono::duration<double>(elapsed).count() * m_bytesPerSecond);
    }

private:
    double m_bytesPerSecond;
};

// The line in words for help texts: "4800 baud, 8 data bits, even parity, 2 stop bits".
std::string lineSettingsText(const LineSettings& line = LineSettings{});

}  // namespace p03
