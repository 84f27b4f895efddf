/*
 * Implements the waterfall window and the picture windows' helpers for it. A QTimer calls refresh
 * every 100 ms. refresh takes the tap's latest block and skips it if the tap's count has not
 * moved. Otherwise it turns the block into one level per pixel column, scales that row between a
 * floor and its peak, and scrolls it in at the top of an offscreen image. paintEvent draws the
 * frequency scale, that image and the marks over it. A left click emits the frequency, after an
 * offset readout when offsets are shown. pictureToneMarks and togglePictureWaterfall supply the
 * picture windows' marks and open or close the window.
 */
#include "signal/ui/waterfall_win.h"

#include "signal/audio_spectrum.h"
#include "signal/demodulators.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace tellur::ui {

namespace {

constexpr int kRefreshMs = 100;
constexpr double kRangeDb = 50.0; // at most this far below the row's strongest column is dark
// The smallest span between dark and white, so a flat, quiet row is not stretched to full
// contrast.
constexpr double kMinRangeDb = 20.0;

// Dark blue through blue and yellow to white, as waterfalls usually are.
QRgb heatColour(double v)
{
    // The four stops split 0..1 into three equal segments.
    static const std::array<QColor, 4> stops{QColor(0, 0, 24), QColor(0, 64, 255), QColor(255, 220, 0),
                                             QColor(255, 255, 255)};
    v = std::clamp(v, 0.0, 1.0) * double(stops.size() - 1);
    // Capping the index keeps v = 1.0 in the last segment at f = 1, which gives white. For
    // example, v = 0.5 scales to 1.5: segment 1 at f = 0.5, halfway from blue to yellow.
    const int i = std::min(int(v), int(stops.size()) - 2);
    const double f = v - i;
    const QColor& a = stops[std::size_t(i)];
    const QColor& b = stops[std::size_t(i + 1)];
    return qRgb(int(a.red() + (b.red() - a.red()) * f), int(a.green() + (b.green() - a.green()) * f),
                int(a.blue() + (b.blue() - a.blue()) * f));
}

} // namespace

TWaterfall::TWaterfall(const signal::AudioTap& tap, QWidget* parent)
    : TMyform(parent, Qt::Tool), m_tap(tap), m_rows(kWidth, kRows, QImage::Format_RGB32)
{
    setObjectName("TWaterfall");
    setWindowTitle("Waterfall");
    setSwallowAltF4(true);
    m_rows.fill(heatColour(0.0));
    auto* layout = new QVBoxLayout(this);
    // The top margin puts the readout label below the scale and picture, which paintEvent draws
    // itself.
    layout->setContentsMargins(4, kScaleHeight + kRows + 2, 4, 2);
    m_readout = new QLabel("Click on a signal", this);
    m_readout->setObjectName("WaterfallReadout");
    layout->addWidget(m_readout);
    setFixedSize(kWidth, kScaleHeight + kRows + 2 + m_readout->sizeHint().height() + 2);
    setCursor(Qt::CrossCursor);
    m_timer = new QTimer(this);
    m_timer->setObjectName("WaterfallTimer");
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &TWaterfall::refresh);
    m_timer->start();
}

int TWaterfall::xOfHz(double hz)
{
    // 600 pixels over 3000 Hz is 5 Hz a pixel, so 1500 Hz maps to x = 300.
    return int(std::lround(hz / kMaxHz * kWidth));
}

int TWaterfall::hzOfX(int x)
{
    return int(std::lround(double(x) * kMaxHz / kWidth));
}

void TWaterfall::setMarks(const QList<WaterfallMark>& marks)
{
    m_marks = marks;
    update();
}

void TWaterfall::setReadout(const QString& text)
{
    m_readout->setText(text);
}

void TWaterfall::refresh()
{
    std::vector<float> block(signal::kSpectrumSize);
    const std::int64_t count = m_tap.latest(block);
    // An unchanged count means no new audio, so no row is added and the picture does not scroll.
    if (count == m_lastCount)
        return;
    m_lastCount = count;
    std::vector<double> power;
    signal::powerSpectrum(block, power);
    const std::vector<float> levels = signal::spectrumColumns(power, kWidth, kMaxHz);
    // Dark at the row's noise floor (its quietest fifth), or kRangeDb below its strongest column
    // when the floor lies deeper (a clean signal's side lobes are not a signal); white at the top.
    std::vector<float> sorted = levels;
    // Places the value at the one-fifth position without a full sort; 600 columns give index 120.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 5, sorted.end());
    const double top = *std::max_element(levels.begin(), levels.end());
    // For example, with a top of -20 and a fifth-quietest level of -90, the floor is max(-90, -70)
    // = -70, a range of 50.
    const double floor = std::max(double(sorted[sorted.size() / 5]), top - kRangeDb);
    // With a top of -40 and a floor of -50, the range is raised to 20, so the row stays dim
    // instead of saturating.
    const double range = std::max(top - floor, kMinRangeDb);
    // Scroll down one row and put the new one on top.
    std::memmove(m_rows.scanLine(1), m_rows.scanLine(0), std::size_t(m_rows.bytesPerLine()) * (kRows - 1));
    auto* row = reinterpret_cast<QRgb*>(m_rows.scanLine(0));
    for (int x = 0; x < kWidth; ++x)
        row[x] = heatColour((levels[std::size_t(x)] - floor) / range);
    // Only the picture area needs repainting for a new row.
    update(0, kScaleHeight, kWidth, kRows);
}

void TWaterfall::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(0, 0, kWidth, kScaleHeight, palette().button());
    p.setPen(palette().buttonText().color());
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    p.setFont(small);
    for (int hz = 0; hz <= int(kMaxHz); hz += 100) {
        // The 3000 Hz tick would fall at x = 600, outside the window, so it is pulled back to the
        // last column.
        const int x = std::min(xOfHz(hz), kWidth - 1);
        const bool labelled = hz % 500 == 0;
        p.drawLine(x, kScaleHeight - (labelled ? 6 : 3), x, kScaleHeight - 1);
        // A label every 500 Hz, except at 0 and 3000 where it would be cut off at the edges.
        if (labelled && hz > 0 && hz < int(kMaxHz))
            p.drawText(QRect(x - 30, kScaleHeight - 18, 60, 12), Qt::AlignCenter, QString::number(hz));
    }
    p.drawImage(0, kScaleHeight, m_rows);
    for (const WaterfallMark& m : m_marks) {
        const int x = xOfHz(m.hz);
        p.setPen(QPen(m.colour, 1, Qt::DashLine));
        p.drawLine(x, kScaleHeight, x, kScaleHeight + kRows - 1);
        p.setPen(m.colour.darker(150));
        p.setBrush(m.colour);
        // The triangle sits at the top of the scale, pointing down at the mark, with its label
        // just under it.
        const QPolygon triangle({QPoint(x - 4, 0), QPoint(x + 4, 0), QPoint(x, 6)});
        p.drawPolygon(triangle);
        p.drawText(QRect(x - 40, 6, 80, 12), Qt::AlignCenter, m.label);
    }
}

void TWaterfall::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    // Other buttons, and clicks below the picture, go to the base class; clicks on the scale still
    // choose a frequency.
    if (e->button() != Qt::LeftButton || at.y() >= kScaleHeight + kRows || at.x() < 0 || at.x() >= kWidth) {
        TMyform::mousePressEvent(e);
        return;
    }
    const int hz = hzOfX(at.x());
    if (m_showOffsets && !m_marks.isEmpty()) {
        // The mark nearest the click; on a tie, min_element keeps the earlier mark.
        const auto nearest = std::min_element(m_marks.begin(), m_marks.end(), [hz](const auto& a, const auto& b) {
            return std::abs(a.hz - hz) < std::abs(b.hz - hz);
        });
        // With FM FAX at centre 1900, a click at 2250 Hz is nearest White at 2300 and reads "2250
        // Hz: offset -50 Hz from White (2300 Hz)".
        const int offset = hz - nearest->hz;
        setReadout(QString("%1 Hz: offset %2%3 Hz from %4 (%5 Hz)")
                       .arg(hz)
                       .arg(offset >= 0 ? "+" : "")
                       .arg(offset)
                       .arg(nearest->label)
                       .arg(nearest->hz));
    }
    // Emitted for every accepted click, also when showing offsets.
    Q_EMIT frequencyChosen(hz);
}

QList<WaterfallMark> pictureToneMarks(const signal::SoundcardDemodulator& demod)
{
    const std::optional<DemodType> type = demod.current();
    const int centre = demod.centerFrequency();
    const QColor sync(255, 128, 0), black(80, 160, 255), white(255, 255, 255);
    if (!type)
        return {};
    switch (*type) {
    case DemodType::FmFax:
        // 400 Hz either side of the centre: a centre of 1900 gives 1500 and 2300.
        return {{centre - 400, "Black", black}, {centre + 400, "White", white}};
    case DemodType::AmFax:
    case DemodType::AmPllFax:
        return {{centre, "Carrier", white}};
    case DemodType::Sstv:
        // A centre of 1700 gives sync 1200, black 1500 and white 2300.
        return {{centre - 500, "Sync", sync}, {centre - 200, "Black", black}, {centre + 600, "White", white}};
    default:
        return {};
    }
}

void togglePictureWaterfall(QPointer<TWaterfall>& waterfall, bool on, const signal::SoundcardDemodulator& demod,
                            QWidget* owner)
{
    // Opens only when none is open and closes only an open one. Deleting clears the QPointer, so
    // the next toggle creates a new window.
    if (on && !waterfall) {
        waterfall = new TWaterfall(demod.audioTap(), owner);
        waterfall->setShowOffsets(true);
        waterfall->setMarks(pictureToneMarks(demod));
        waterfall->setReadout("Click on a signal to see its offset from the nearest tone");
        waterfall->show();
    } else if (!on && waterfall) {
        delete waterfall;
    }
}

} // namespace tellur::ui
