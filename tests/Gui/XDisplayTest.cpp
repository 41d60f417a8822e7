// The video widget and the preview on an X display (Xvfb, xcb platform).
// With GLX there the OpenGL drawing is what is checked.
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

extern QString XDisplayUnavailable;

class XDisplay : public testing::Test {
protected:
  void SetUp() override {
    if (!XDisplayUnavailable.isEmpty())
      GTEST_SKIP() << XDisplayUnavailable.toStdString();
    const bool openGL = TVideoWidget::OpenGLAvailable();
    RecordProperty("OpenGL", openGL ? "yes" : "no");
    std::printf("the video widget draws with %s\n", openGL ? "OpenGL" : "software (no GLX on this display)");
  }
};

TEST_F(XDisplay, VideoWidgetKeepsColoursOrientationAndShape) {
  CheckVideoWidgetColours(TVideoWidget::TOutput::Automatic);
}

TEST_F(XDisplay, PreviewShowsATextFilterSetWithChangeVideoFilters) {
  CheckFilterChangesPreview(TVideoWidget::TOutput::Automatic);
}
