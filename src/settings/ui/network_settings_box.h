// The Misc. page's group for the read-only web view and the NAVTEX outputs to navigation
// systems. It edits a NetworkSettings value (kept in "network.conf", not in the configuration
// record); the station applies it at its next start. GUI thread.
#pragma once

#include "core/web_settings.h"

#include <QGroupBox>

class QCheckBox;
class QLineEdit;

namespace tellur::ui {

class NetworkSettingsBox final : public QGroupBox {
    Q_OBJECT
public:
    explicit NetworkSettingsBox(QWidget* parent = nullptr);

    void load(const NetworkSettings& s);
    // False with the reason when an address field holds no [ADDR:]PORT.
    bool read(NetworkSettings& s, QString& error) const;

private:
    struct Service {
        QCheckBox* on = nullptr;
        QLineEdit* endpoint = nullptr;
    };
    Service m_web, m_udp, m_tcp, m_signalK;
    QLineEdit* m_token = nullptr;
    NetworkSettings m_loaded; // what the box does not show stays as it was
};

} // namespace tellur::ui
