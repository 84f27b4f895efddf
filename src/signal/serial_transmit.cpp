/*
 * Drives a serial interface around a transmission and writes tone codes to it. transmission(true,
 * ...) clears queued output and turns on hardware handshake. transmission(false, ...) turns it
 * off, sends the PTC-II end or abort bytes and drops pending input. keying() sets RTS and DTR for
 * soundcard PTT, and SerialCodeSink passes codes on in bounded chunks.
 */
#include "signal/serial_transmit.h"

#include <algorithm>
#include <string>

namespace tellur::signal {

bool SerialTransmit::transmission(bool begin, bool aborted)
{
    if (m_settings.interfaceType == InterfaceType::SoundCard || m_settings.comPort == 0)
        return true;
    if (!m_port.isOpen())
        return false;
    bool ok = true;
    try {
        // At the end of a transmission the codes still on their way are its last tones: only an
        // abort drops them.
        if (begin || aborted)
            m_port.clearOutput();
        m_port.setFlowControl(begin ? FlowControl::Hardware : FlowControl::None);
        if (!m_port.isOpen())
            return false;
        // CTS off makes the result false without skipping the steps below.
        if (!m_lines->cts())
            ok = false;
        if (!begin) {
            if (m_settings.interfaceType == InterfaceType::Ptc2) {
                if (aborted) {
                    // The abort byte followed by kPtcAbortIdleCodes idle codes, 251 bytes in one
                    // write.
                    std::string tail(1 + kPtcAbortIdleCodes, static_cast<char>(kPtcIdleCode));
                    tail[0] = static_cast<char>(kPtcTransmitAbort);
                    m_port.write(tail);
                } else {
                    m_port.writeByte(kPtcTransmitEnd);
                }
            }
            m_port.clearInput();
        }
    } catch (...) {
        return false;
    }
    return ok;
}

void SerialTransmit::keying(bool on)
{
    if (m_settings.interfaceType != InterfaceType::SoundCard || m_settings.comPort == 0)
        return;
    try {
        // The port is opened at keying on and stays open until keying off closes it.
        if (m_port.number() != m_settings.comPort)
            m_port.setNumber(m_settings.comPort);
        if (!m_port.isOpen())
            m_port.open();
        m_lines->setRts(on);
        m_lines->setDtr(on);
        if (!on)
            m_port.close();
    } catch (...) {
        // A keying port that fails must not stop the transmission.
    }
}

void SerialCodeSink::write(std::span<const std::uint8_t> codes)
{
    // For example, 25000 codes go out as writes of 10000, 10000 and 5000, each failure counted
    // once.
    while (!codes.empty()) {
        auto part = codes.first(std::min(codes.size(), kChunk));
        try {
            if (!m_port.writeBytes(part))
                ++m_failed;
        } catch (...) {
            ++m_failed;
        }
        codes = codes.subspan(part.size());
    }
}

} // namespace tellur::signal
