// CRQrcPAGEBTN: a square image push button. It draws one image of an
// image list and reports a click to its callback, or else as a command
// (its id) to its parent through the command router. With auto-repeat it
// acts at the press and again every 150 ms while held down; without, it
// acts once at the release.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/types/win_types.h"

namespace qvr {
class ImageList;
class UiTimer;
}  // namespace qvr

class CRQrcPAGEBTN : public QWidget {
public:
    static constexpr int kRepeatMs = 150;
    using Callback = std::function<int(int commandId, void* userData)>;

    CRQrcPAGEBTN();
    ~CRQrcPAGEBTN() override;

    // A child of parent over rect with style (WS_VISIBLE shows it). The
    // image list is borrowed. 0 for a null parent or a zero id, else 1.
    int Create(std::uint32_t style, const RECT& rect, QWidget* parent, int commandId, const qvr::ImageList* images,
               int imageIndex);
    // -1 for a null function, else 0.
    int SetCallback(Callback callback, void* userData);
    // The callback's answer; else the command to the parent and 0; else -1.
    int Fire();

    int CommandId() const { return m_commandId; }
    bool IsPressed() const { return m_pressed != 0; }

    // 1: acts at the press and repeats; 0: acts at the release.
    int m_autoRepeat = 1;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Press();
    void Release();
    void StopTimer();

    const qvr::ImageList* m_images = nullptr;
    int m_imageIndex = -1;
    int m_commandId = 0;
    QWidget* m_parent = nullptr;
    int m_pressed = 0;
    Callback m_callback;
    void* m_userData = nullptr;
    std::unique_ptr<qvr::UiTimer> m_timer;
};
