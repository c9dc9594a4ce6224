#pragma once

#include <QLabel>

namespace p03 {

// A label that looks like a link (blue, hand cursor) and reports a left click. What a click does
// is up to the window: some of these labels open their caption, some do nothing.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text = {}, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

// Opens a link label's caption with the desktop's handler when it is an http or https address;
// anything else is left alone. Whether the desktop managed to open it is not reported to the
// user. Returns whether an address was handed over.
bool openLinkCaption(const QString& caption);

}  // namespace p03
