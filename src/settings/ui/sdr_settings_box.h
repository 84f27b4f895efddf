// The Interface page's group for the SDR receive audio: whether the receive windows hear an SDR
// channel instead of the sound card's input, and the stream the channel is cut from. It edits an
// SdrReceiveSettings value (kept in "sdr.conf", not in the configuration record); the station takes it
// when the configuration is applied. GUI thread.
#pragma once

#include "core/sdr_receive_settings.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;

namespace tellur::ui {

class SdrSettingsBox final : public QGroupBox {
    Q_OBJECT
public:
    explicit SdrSettingsBox(QWidget* parent = nullptr);

    // Where the dialog puts a "..." button for a recording.
    QFormLayout* form() const { return m_form; }
    QLineEdit* sourceEdit() const { return m_source; }

    void load(const SdrReceiveSettings& s);
    // False with the one line that names the field when a value cannot be used; s is then
    // untouched.
    bool read(SdrReceiveSettings& s, QString& error) const;

private:
    QFormLayout* m_form = nullptr;
    QCheckBox* m_receive = nullptr;
    QLineEdit* m_source = nullptr;
    QLineEdit* m_rate = nullptr;
    QLineEdit* m_gain = nullptr;
    QLineEdit* m_ppm = nullptr;
    QLineEdit* m_center = nullptr;
    QComboBox* m_format = nullptr;
    QLineEdit* m_dial = nullptr;
    SdrReceiveSettings m_loaded; // what the box does not show stays as it was
};

} // namespace tellur::ui
