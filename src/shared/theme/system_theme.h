#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

// Whether the system asks for dark colours, kept current while the app
// runs: read from the platform's palette, and from Qt's own
// QT_QUICK_CONTROLS_MATERIAL_THEME ("Dark" / "Light") when that is set.
class SystemTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
public:
    explicit SystemTheme(QObject *parent = nullptr);
    bool isDark() const { return m_dark; }

    static bool systemPrefersDark();

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();
    bool m_dark = false;
};

}  // namespace velquarin
