#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where frames begin and end in a stream of deliveries of any size, for every reader of either
// dialect: one piece, so that the readers agree on which bytes make a frame, whether it had a
// checksum byte, and what was skipped, however the line cut the stream and wherever it paused.
namespace p03 {

// How a dialect's reader counts a frame's payload and tries its checksum.
struct FramingRules {
    // A character the payload's length counts (the classic reader drops a few codes unseen).
    bool (*countsInPayload)(char c);
    // `byte` is the checksum of the frame `stxToCr` (STX .. CR as received).
    bool (*checksumHolds)(std::string_view stxToCr, char byte);
};

bool classicChecksumHolds(std::string_view stxToCr, char byte);
bool standardChecksumHolds(std::string_view stxToCr, char byte);

// The classic reader's frames: payload characters as its cleaning leaves them, its checksum.
extern const FramingRules kClassicFraming;
// The standard reader's: every byte between STX and CR, its 7-bit checksum.
extern const FramingRules kStandardFraming;
// Before the dialect is known: every byte, and a checksum that holds in either dialect.
extern const FramingRules kEitherFraming;

// One whole frame: its bytes from STX to CR and, when the byte after the CR was its checksum,
// that byte too.
struct CutFrame {
    std::string_view bytes;
    bool withChecksum = false;

    std::string_view stxToCr() const { return withChecksum ? bytes.substr(0, bytes.size() - 1) : bytes; }
    std::optional<char> checksum() const
    {
        return withChecksum ? std::optional<char>(bytes.back()) : std::nullopt;
    }
};

// Called once per frame, in order; the bytes are valid during the call only.
class FrameSink {
public:
    template <class F>
    FrameSink(F& f) // NOLINT(google-explicit-constructor): a sink is any callable taking a frame
        : m_object(&f)
        , m_call([](void* object, const CutFrame& frame) { (*static_cast<F*>(object))(frame); })
    {
    }
    void operator()(const CutFrame& frame) const { m_call(m_object, frame); }

private:
    void* m_object;
    void (*m_call)(void*, const CutFrame&);
};

// A frame is an STX, a payload of 15 characters (9 for the frame without tare), a CR, and the
// byte after the CR when that is its checksum. Framing bytes are read through their low 7 bits.
// Anything else (bytes outside a frame, a frame cut short by the next STX, one too long or of
// another length at its CR) is skipped.
//
// The byte after a CR is the checksum unless it begins the next frame: a byte of 2 there is the
// next frame's STX only when a status byte (bit 5 set) follows it, since behind a checksum of 2
// comes an STX. So a frame waits at its CR for what follows, with two exceptions:
// - A line whose last frame had no checksum byte is not waited on: a frame that reaches its CR
//   goes at the end of the delivery that brought it. Should a checksum byte come after all, it
//   is skipped, and the line is waited on again from the next frame.
// - When the line goes quiet (settle), a frame that waits goes: without a checksum when nothing
//   came after its CR; with a byte of 2 behind it, with that checksum when it holds for the
//   frame, and otherwise with none, the 2 then being the next frame's STX. A 2 taken for the
//   checksum still starts a frame should a status byte follow it.
class FrameCutter {
public:
    // The most bytes a frame may take from its STX up to its CR, uncounted codes included.
    static constexpr std::size_t kMaxFrameBytes = 64;

    explicit FrameCutter(const FramingRules& rules) : m_rules(&rules) {}

    // One delivery.
    void take(std::string_view bytes, FrameSink sink);
    // The line has been quiet long enough: a frame that waits for what follows its CR goes.
    void settle(FrameSink sink);

    // A frame came up to its CR and waits to learn whether a checksum byte follows.
    bool awaitingChecksum() const { return m_state == State::AfterCr || m_state == State::AfterCrStx; }
    // The frame under way from its STX, up to its CR when that came (empty when there is none).
    std::string_view frameUnderWay() const
    {
        const bool underWay = m_state == State::Payload || awaitingChecksum();
        return underWay ? std::string_view(m_frame) : std::string_view();
    }
    // How many of the last bytes taken have not been handed over in a frame nor skipped yet.
    std::size_t held() const;
    // Bytes skipped so far because they made no frame.
    std::uint64_t skipped() const { return m_skipped; }

private:
    enum class State {
        Idle,        // between frames
        Payload,     // from an STX on, up to its CR
        AfterCr,     // the CR came: its checksum, or the next frame's STX, or nothing
        AfterCrStx,  // a byte of 2 came after the CR: a checksum, or the next frame's STX
        AfterSent,   // a frame went at its CR without waiting: what follows should be an STX
        AfterTwo,    // a 2 taken for a checksum on a quiet line: it may yet be an STX
    };
    void takeByte(char c, FrameSink& sink);
    void begin(char stx, bool stxHandedOver);
    void hand(FrameSink& sink, bool withChecksum);
    void skipFrame();
    std::size_t ownBytes() const { return m_frame.size() - (m_stxHandedOver ? 1 : 0); }

    const FramingRules* m_rules;
    State m_state = State::Idle;
    std::string m_frame;         // from the STX on, as received
    std::string m_handed;        // the frame the sink is looking at
    std::size_t m_payload = 0;   // payload characters the rules count
    char m_heldTwo = 0;          // in AfterCrStx: the byte of 2 after the CR, as received
    bool m_stxHandedOver = false;  // the frame's STX went already, as the last frame's checksum
    bool m_afterSent = false;    // the frame's STX came right behind one that went without waiting
    bool m_checksums = true;     // the last frame had a checksum byte, or none has shown yet
    std::uint64_t m_skipped = 0;
};

}  // namespace p03
