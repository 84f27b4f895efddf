/*
 * Shows an SdrReceiveSettings value in a check box, a row of edits and a format combo, and parses
 * it back. load copies each field into its control and keeps the value. read starts from that kept
 * copy and checks the controls in form order, stopping at the first that does not parse. It then
 * runs sdrSettingsProblem over the whole result, and writes it out only if that passes. Empty
 * centre and dial fields stand for 0 Hz in both directions.
 */
#include "settings/ui/sdr_settings_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <optional>

namespace tellur::ui {
namespace {

QString number(double v)
{
    // Up to ten significant digits with no padding, so a gain of 0.5 shows as 0.5 and a ppm of 0
    // as 0.
    return QString::number(v, 'g', 10);
}

QString kilohertz(std::int64_t hz)
{
    // 0 Hz is shown as an empty field; read turns an empty field back into 0.
    return hz == 0 ? QString() : QString::fromStdString(kilohertzText(hz));
}

std::optional<double> readNumber(const QLineEdit* edit)
{
    bool ok = false;
    const double v = edit->text().trimmed().replace(',', '.').toDouble(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

QString notANumber(const QString& field, const QLineEdit* edit, const QString& what = "a number")
{
    // Builds an error line such as SDR gain: "x" is not a number, naming the field and its trimmed
    // text.
    return field + ": \"" + edit->text().trimmed() + "\" is not " + what;
}

} // namespace

SdrSettingsBox::SdrSettingsBox(QWidget* parent) : QGroupBox("SDR receive audio", parent)
{
    setObjectName("SdrGroup");
    auto* form = new QFormLayout(this);
    // Kept for form(), so the dialog can add a browse row to this same layout.
    m_form = form;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Fields keep their size hint; the minimum width set in the lambda sizes each edit to about
    // the given number of average characters, 44 for the source and 10 for the numbers.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_receive = new QCheckBox("Receive from the SDR instead of the sound card input");
    m_receive->setObjectName("SdrReceive");
    form->addRow(m_receive);

    auto edit = [&](const char* name, const QString& caption, const QString& hint, int chars) {
        auto* e = new QLineEdit;
        e->setObjectName(name);
        e->setToolTip(hint);
        e->setMinimumWidth(e->fontMetrics().averageCharWidth() * chars);
        form->addRow(caption, e);
        return e;
    };
    m_source = edit("SdrSource", "Source:",
                    "soapy:ARGS (a SoapySDR device, e.g. soapy:driver=rtlsdr), rtl_tcp:HOST:PORT, or the path of an "
                    "IQ recording (WAV with I and Q, raw .cu8 or .cs16) to replay",
                    44);
    m_source->setPlaceholderText("soapy:ARGS, rtl_tcp:HOST:PORT or a file");
    m_rate = edit("SdrSampleRate", "Sample rate (S/s):",
                  "What the device delivers, or what a raw recording was made with (WAV files say it themselves)", 10);
    m_gain = edit("SdrGain", "Gain (dB):", "Empty: the device's automatic gain", 10);
    m_gain->setPlaceholderText("auto");
    m_ppm = edit("SdrPpm", "Correction (ppm):", "Frequency error of the device's oscillator", 10);
    m_center = edit("SdrCenter", "Centre (kHz):",
                    "Where a device is tuned; for a recording that does not carry its centre frequency, where it was "
                    "made",
                    10);
    m_format = new QComboBox;
    m_format->setObjectName("SdrIqFormat");
    // load and read match the combo index against the entry at the same index of kIqFormats, so
    // both lists must give the formats in the same order.
    m_format->addItems({"From the file", "cu8 (rtl_sdr)", "cs16"});
    m_format->setToolTip("The samples of a raw recording: unsigned 8-bit or signed 16-bit I/Q pairs");
    form->addRow("Raw IQ format:", m_format);
    m_dial = edit("SdrDial", "Dial (kHz, USB):",
                  "Where the channel listens when reception starts, as a transceiver's dial in upper sideband; the "
                  "SDR radio type of frequency control moves it",
                  10);
    auto* note = new QLabel("Transmitted audio still goes to the sound card.");
    note->setObjectName("SdrNote");
    form->addRow(note);
    // Shows the values of a default-constructed SdrReceiveSettings until the owner calls load.
    load({});
}

void SdrSettingsBox::load(const SdrReceiveSettings& s)
{
    m_loaded = s;
    m_receive->setChecked(s.receive);
    m_source->setText(QString::fromStdString(s.source));
    m_rate->setText(QString::number(s.sampleRate));
    m_gain->setText(s.gainDb ? number(*s.gainDb) : QString());
    m_ppm->setText(number(s.ppm));
    m_center->setText(kilohertz(s.centerHz));
    // A format that kIqFormats does not hold falls back to index 0, the first item.
    const auto* format = std::find(std::begin(kIqFormats), std::end(kIqFormats), s.iqFormat);
    m_format->setCurrentIndex(format == std::end(kIqFormats) ? 0 : int(format - std::begin(kIqFormats)));
    m_dial->setText(kilohertz(s.dialHz));
}

bool SdrSettingsBox::read(SdrReceiveSettings& s, QString& error) const
{
    // Works on a copy of the loaded value, so hidden fields survive and s stays untouched on every
    // failure path.
    SdrReceiveSettings r = m_loaded;
    r.receive = m_receive->isChecked();
    r.source = m_source->text().trimmed().toStdString();
    bool ok = false;
    // The rate must be a whole number: toInt rejects decimals and commas, e.g. 48000.5.
    r.sampleRate = m_rate->text().trimmed().toInt(&ok);
    if (!ok) {
        error = notANumber("SDR sample rate", m_rate);
        return false;
    }
    // An empty field or the placeholder word auto (case-sensitive) clears gainDb, which stands for
    // the device's automatic gain.
    if (m_gain->text().trimmed().isEmpty() || m_gain->text().trimmed() == "auto") {
        r.gainDb.reset();
    } else if (auto gain = readNumber(m_gain)) {
        r.gainDb = *gain;
    } else {
        error = notANumber("SDR gain", m_gain);
        return false;
    }
    if (auto ppm = readNumber(m_ppm)) {
        r.ppm = *ppm;
    } else {
        error = notANumber("SDR correction", m_ppm);
        return false;
    }
    // Centre and dial go through the same parse; the first one that fails is the one named in the
    // error.
    const std::pair<QLineEdit*, std::int64_t*> frequencies[] = {{m_center, &r.centerHz}, {m_dial, &r.dialHz}};
    for (const auto& [edit, hz] : frequencies) {
        const QString text = edit->text().trimmed();
        const auto parsed = text.isEmpty() ? std::optional<std::int64_t>(0) : parseKilohertz(text.toStdString());
        if (!parsed) {
            error = notANumber(edit == m_center ? "SDR centre" : "SDR dial", edit, "a frequency in kHz");
            return false;
        }
        *hz = *parsed;
    }
    // A combo with no selection (index -1) is clamped to the first entry.
    r.iqFormat = std::string(kIqFormats[std::size_t(std::max(0, m_format->currentIndex()))]);
    // Checks the whole record last; a non-empty answer from sdrSettingsProblem becomes the error
    // and s is not written.
    if (const std::string problem = sdrSettingsProblem(r); !problem.empty()) {
        error = QString::fromStdString(problem);
        return false;
    }
    s = r;
    return true;
}

} // namespace tellur::ui
