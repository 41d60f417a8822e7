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
    // Xvfb's OpenGL is Mesa's software rasterizer, which the widget passes
    // over by itself; asked for, it draws with it all the same.
    const QString renderer = TVideoWidget::OpenGLRenderer();
    Output = renderer.isEmpty() ? TVideoWidget::TOutput::Automatic : TVideoWidget::TOutput::OpenGL;
    RecordProperty("OpenGLRenderer", renderer.isEmpty() ? "none" : renderer.toStdString());
    std::printf("the video widget draws with %s\n",
                renderer.isEmpty() ? "software (no GLX on this display)" : qPrintable("OpenGL, " + renderer));
  }
  TVideoWidget::TOutput Output = TVideoWidget::TOutput::Automatic;
};

TEST_F(XDisplay, VideoWidgetKeepsColoursOrientationAndShape) {
  CheckVideoWidgetColours(Output);
}

TEST_F(XDisplay, PreviewShowsATextFilterSetWithChangeVideoFilters) {
  CheckFilterChangesPreview(Output);
}
