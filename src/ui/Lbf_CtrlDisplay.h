#pragma once
// The progress display's window: a small titled, semi-transparent, always-on-top window with three
// lines, a spinning picture and the cancel button whose caption is the cancel flag.
#include "base/ProgressDisplay.h"

#include <QPixmap>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace ocnp::ui {

class Lbf_CtrlDisplay : public ProgressWindow {
public:
    static constexpr int kFrames = 12;
    static constexpr int kFrameIntervalMs = 100;

    Lbf_CtrlDisplay();
    ~Lbf_CtrlDisplay() override;

    void setCaption(const std::string& caption) override;
    void setCancelVisible(bool visible) override;
    void show() override;
    void startAnimation() override;
    void stopAnimation() override;
    void setLine(int index, const std::string& text) override;
    void repaint() override;
    std::string cancelCaption() const override;
    void close() override;

    // The window and its controls (tests, and callers that want to place it).
    QWidget* form() const { return form_.get(); }
    QLabel* line(int index) const;
    QLabel* image() const { return image_; }
    QPushButton* cancelButton() const { return cancel_; }
    QTimer* timer() const { return timer_; }
    int frameCounter() const { return frame_; }
    // One tick of the animation.
    void nextFrame();
    // The picture numbered 1..12.
    const QPixmap& picture(int number) const { return pictures_.at(number - 1); }

private:
    std::unique_ptr<QWidget> form_;
    QLabel* lines_[3] = {};
    QLabel* image_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
    std::vector<QPixmap> pictures_;
    int frame_ = 0;
};

} // namespace ocnp::ui
