/*
 * Checks that notifications posted from another thread arrive through Qt's event loop in the
 * application's thread. The card fills the capture ring in real time and posts an event for each
 * block; QtNotificationWaker gets the hub emptied while the test processes Qt events.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <vector>

#include "audio/LoopbackSoundSystem.h"
#include "audio/QtNotificationWaker.h"
#include "common/DeviceGuid.h"

namespace qm::audio {
namespace {

// Keeps the handles in order of arrival. A QCoreApplication must exist before the first callback,
// since its thread is the one compared with.
class ThreadRecorder : public EventReceiver {
  public:
    void DirectXEvent8_DXCallback(EventHandle eventid) override {
        events.push_back(eventid);
        // Once false it stays false, so a single delivery in a wrong thread is enough to fail the
        // test.
        inWindowThread = inWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    std::vector<EventHandle> events;
    bool inWindowThread = true;
};

// The card's real-time thread posts; the receiver runs in the window's thread, in order.
TEST(QtNotificationWaker, DeliversTheCardsNotificationsInTheWindowThreadInOrder) {
    NotificationHub hub;
    QtNotificationWaker waker(hub);
    LoopbackSoundSystem system(hub, LoopbackClock::kRealTime);
    ThreadRecorder recorder;
    auto input = system.DirectSoundCaptureCreate(DeviceGuid(kLoopbackInputName));
    auto capture = input->CreateCaptureBuffer(MakeBufferDesc(0, 32768, 48000));
    NotifyPosition positions[4];
    for (int i = 0; i < 4; ++i) {
        positions[i] = {8192 * (i + 1) - 1, system.CreateEvent(recorder)};
    }
    ASSERT_EQ(capture->SetNotificationPositions(4, positions), kOk);
    capture->Start(1);
    QElapsedTimer timer;
    timer.start();
    // The test does not call DispatchPending itself, so events can arrive only through the waker.
    while (recorder.events.size() < 6 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    capture->Stop();
    ASSERT_GE(recorder.events.size(), 6u);
    EXPECT_TRUE(recorder.inWindowThread);
    for (std::size_t i = 0; i < recorder.events.size(); ++i) {
        // Six or more events go past the four positions, so the order is also checked where the
        // ring wraps: event 4 belongs to position 0 again.
        EXPECT_EQ(recorder.events[i], positions[i % 4].event) << i;
    }
}

}  // namespace
}  // namespace qm::audio
