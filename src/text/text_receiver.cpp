/*
 * Runs one of four bit decoders over ring items into a single character buffer and passes that
 * buffer to the message framing. applyMode rebuilds the timing and resets all four decoders and
 * the framing. processItems then picks the decoder from the mode type and the enhanced flag.
 * consume frames every character not yet framed, then hands the buffer out. The FEC decoders call
 * back into this object when synchronisation changes, and the pending characters are framed first.
 */
#include "text/text_receiver.h"

namespace tellur::text {

std::string baudText(int baudE2)
{
    std::string s = std::to_string(baudE2 / 100);
    // The remainder is padded to two digits: 4545 gives "45" plus ".45", 5005 gives "50.05", and
    // 5000 gives just "50".
    if (baudE2 % 100 != 0)
        s += (baudE2 % 100 < 10 ? ".0" : ".") + std::to_string(baudE2 % 100);
    return s;
}

std::string foundSignalText(int offsetHz, bool reversed, std::optional<std::pair<int, int>> row)
{
    // Only a positive offset gets a plus sign, so zero reads "0 Hz, normal", and a negative offset
    // carries the minus from to_string.
    std::string s = (offsetHz > 0 ? "+" : "") + std::to_string(offsetHz) + " Hz, " + (reversed ? "reversed" : "normal");
    if (row)
        s += ", " + baudText(row->first) + " Bd / " + std::to_string(row->second) + " Hz";
    return s;
}

TextReceiver::TextReceiver(MessageSink& sink, std::int64_t sampleRateE4)
    : m_sampleRateE4(sampleRateE4), m_timing(BitTiming::from(sampleRateE4, 450000)), m_baudot(m_timing, 5),
      m_fec(m_timing), m_enhancedBaudot(m_timing, 5), m_enhancedFec(m_timing),
      m_framing(MessageFraming::Variant::Bulletin, sink)
{
}

void TextReceiver::applyMode(std::uint8_t type, std::int64_t baudE4, int bits)
{
    m_type = type;
    m_timing = BitTiming::from(m_sampleRateE4, baudE4);
    m_baudot.setTiming(m_timing, bits);
    m_baudot.reset();
    m_fec.setTiming(m_timing);
    m_fec.reset();
    m_enhancedBaudot.setTiming(m_timing, bits);
    m_enhancedBaudot.reset();
    m_enhancedFec.setTiming(m_timing);
    m_enhancedFec.reset();
    m_framing.setVariant(type == RttyFec ? MessageFraming::Variant::Navtex : MessageFraming::Variant::Bulletin);
    m_framing.reset();
}

void TextReceiver::processItems(std::span<const std::uint16_t> items, DayTime now)
{
    m_now = now;
    if (m_type == RttyFec) {
        if (m_enhanced)
            m_enhancedFec.process(items, m_shift, m_decoded, this);
        else
            m_fec.process(items, m_shift, m_decoded, this);
    } else if (m_enhanced) {
        m_enhancedBaudot.process(items, m_shift, m_decoded);
    } else {
        m_baudot.process(items, m_shift, m_decoded);
    }
}

std::string TextReceiver::consume(DayTime now)
{
    m_now = now;
    frameUpTo();
    std::string out;
    out.swap(m_decoded);
    // The buffer is now empty, so the framed count must return to zero; otherwise frameUpTo would
    // skip the characters added next.
    m_framedUpTo = 0;
    return out;
}

// Characters decoded before a change of synchronisation are framed before the framing is reset
// or drops its message, whatever the tick length: "NNNN" just before the end of emission counts.
void TextReceiver::frameUpTo()
{
    for (; m_framedUpTo < m_decoded.size(); ++m_framedUpTo)
        m_framing.frame(m_decoded[m_framedUpTo], m_now);
}

void TextReceiver::fecSynchronised()
{
    frameUpTo();
    m_framing.reset();
}

void TextReceiver::fecSynchronisationLost()
{
    frameUpTo();
    m_framing.dropInProgress();
}

} // namespace tellur::text
