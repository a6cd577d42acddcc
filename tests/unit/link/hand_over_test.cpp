#include "link/tray_hand_over.h"

#include <gtest/gtest.h>

#include <memory>

#include "link/usb_thread.h"
#include "sim/rx_event_d2xx.h"
#include "sim/virtual_adapter.h"

namespace velmar {
namespace {

// The tray service's hand-over runs ThreadMessage inside Synchronize, with
// the frame as RxFrame. The owner may ask the thread to stop while the link
// thread waits to get onto the user-interface thread: then the frame never
// reaches ThreadMessage.
TEST(TrayHandOver, ThreadMessageSeesTheFrameInsideSynchronizeUnlessTheStopCameFirst) {
  for (const bool stop_first : {false, true}) {
    SCOPED_TRACE(stop_first ? "stop raised before the user-interface thread runs it" : "no stop");
    sim::VirtualAdapter adapter;
    sim::RxEventD2xx d2xx(adapter);
    std::shared_ptr<USBThread> link;
    std::shared_ptr<TrayHandOver> hand_over;
    bool inside = false, ran_inside = false, ran = false;
    RxFrameBuffer seen{};
    std::size_t seen_length = 0;
    hand_over = std::make_shared<TrayHandOver>(
        [&](const std::function<void()>& fn) {
          if (stop_first) link->Terminate();
          inside = true;
          fn();
          inside = false;
        },
        [&] {
          ran = true;
          ran_inside = inside;
          seen = hand_over->RxFrame();
          seen_length = hand_over->RxFrameLength();
        });
    USBThread::Options options;
    options.d2xx = &d2xx;
    link = USBThread::Create(hand_over, options);  // not resumed: this test is its link thread
    EXPECT_EQ(hand_over->RxFrame(), RxFrameBuffer{}) << "before the first frame";

    const RxFrameBuffer frame{0xA1, 0x84, 0x02, 0xD9};
    static_cast<FrameSink&>(*hand_over).HandOver(*link, frame, 3);
    EXPECT_EQ(ran, !stop_first);
    if (!stop_first) {
      EXPECT_TRUE(ran_inside);
      EXPECT_EQ(seen, frame);
      EXPECT_EQ(seen_length, 3u);
    }
  }
}

}  // namespace
}  // namespace velmar
