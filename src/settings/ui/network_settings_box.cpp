/*
 * Builds a group box of four services, each a check box beside an [ADDR:]PORT edit, plus a token
 * edit, and moves a NetworkSettings value in and out of it. load shows a value and keeps a copy of
 * it; read starts from that copy, so any field the box does not show comes back unchanged, and
 * then overwrites the four endpoints, the four flags and the token.
 */
#include "settings/ui/network_settings_box.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace tellur::ui {
namespace {

// Turns an endpoint into the text put in its edit; read parses that text back with parseEndpoint.
QString text(const Endpoint& e)
{
    return QString::fromStdString(endpointText(e));
}

} // namespace

NetworkSettingsBox::NetworkSettingsBox(QWidget* parent) : QGroupBox("Web view and navigation outputs", parent)
{
    setObjectName("NetworkSettings");
    auto* form = new QFormLayout(this);
    // Adds one service row. The check box is the row's label, and its caption also names the
    // service in read's error text; form is captured by reference, so this is only usable inside
    // the constructor.
    auto row = [&](Service& s, const char* onName, const char* editName, const QString& caption, const QString& hint) {
        s.on = new QCheckBox(caption);
        s.on->setObjectName(onName);
        s.endpoint = new QLineEdit;
        s.endpoint->setObjectName(editName);
        s.endpoint->setPlaceholderText("[ADDR:]PORT");
        s.endpoint->setToolTip(hint);
        form->addRow(s.on, s.endpoint);
    };
    row(m_web, "WebViewOn", "WebViewListen", "Web view",
        "Address and port of the read-only web view; 127.0.0.1 serves this computer only");
    m_token = new QLineEdit;
    m_token->setObjectName("WebViewToken");
    m_token->setToolTip("Asked of every browser not on this computer (as ?token=...); needed for any other address");
    form->addRow("Web token:", m_token);
    row(m_udp, "NmeaUdpOn", "NmeaUdpTarget", "NMEA over UDP",
        "Where the NRX sentences of each new NAVTEX message go; 255.255.255.255 is the local network");
    row(m_tcp, "NmeaTcpOn", "NmeaTcpListen", "NMEA TCP server", "Address and port a navigation system connects to");
    row(m_signalK, "SignalKOn", "SignalKListen", "Signal K (WebSocket)",
        "Address and port of the Signal K stream of NAVTEX notifications");
    auto* note = new QLabel("Takes effect at the next start.");
    note->setObjectName("NetworkSettingsNote");
    form->addRow(note);
    // Shows the values of a default-constructed NetworkSettings, and keeps them in m_loaded, until
    // the owner calls load.
    load({});
}

void NetworkSettingsBox::load(const NetworkSettings& s)
{
    m_loaded = s;
    m_web.on->setChecked(s.web.enabled);
    m_web.endpoint->setText(text(s.web.endpoint));
    m_token->setText(QString::fromStdString(s.web.token));
    m_udp.on->setChecked(s.navigation.udp);
    m_udp.endpoint->setText(text(s.navigation.udpTarget));
    m_tcp.on->setChecked(s.navigation.tcp);
    m_tcp.endpoint->setText(text(s.navigation.tcpListen));
    m_signalK.on->setChecked(s.navigation.signalK);
    m_signalK.endpoint->setText(text(s.navigation.signalKListen));
}

bool NetworkSettingsBox::read(NetworkSettings& s, QString& error) const
{
    // s takes the loaded copy first; when an endpoint fails, s is left holding that copy with the
    // endpoints before the failing one already replaced.
    s = m_loaded;
    const std::pair<const Service*, Endpoint*> services[] = {{&m_web, &s.web.endpoint},
                                                             {&m_udp, &s.navigation.udpTarget},
                                                             {&m_tcp, &s.navigation.tcpListen},
                                                             {&m_signalK, &s.navigation.signalKListen}};
    // Every endpoint is parsed whether or not its service is checked, so bad text in an unchecked
    // row still makes read fail. The first failure ends the loop with a line such as Web view: "x"
    // is no [ADDR:]PORT.
    for (const auto& [service, endpoint] : services) {
        const std::optional<Endpoint> e = parseEndpoint(service->endpoint->text().toStdString());
        if (!e) {
            error = service->on->text() + ": \"" + service->endpoint->text() + "\" is no [ADDR:]PORT";
            return false;
        }
        *endpoint = *e;
    }
    s.web.enabled = m_web.on->isChecked();
    // Trimmed, so spaces around the token never reach the settings.
    s.web.token = m_token->text().trimmed().toStdString();
    s.navigation.udp = m_udp.on->isChecked();
    s.navigation.tcp = m_tcp.on->isChecked();
    s.navigation.signalK = m_signalK.on->isChecked();
    return true;
}

} // namespace tellur::ui
