#pragma once
// A small coloured box used as an indicator lamp (lock, generator running). Its back colour
// is the state; it has no other content.

#include <QFrame>
#include <cstdint>

namespace qm::app {

class LampWidget : public QFrame {
  public:
    explicit LampWidget(const QString& objectName, QWidget* parent = nullptr);

    // Back colour as 0xRRGGBB; repaints only when it changes.
    void SetColor(std::uint32_t rgb);
    std::uint32_t color() const { return rgb_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::uint32_t rgb_ = 0xFF0000;
};

}  // namespace qm::app
