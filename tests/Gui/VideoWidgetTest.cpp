// The software drawing path (the offscreen platform has no OpenGL).
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

TEST(VideoWidget, SoftwareDrawingKeepsColoursOrientationAndShape) {
  TVideoWidget automatic;
  EXPECT_EQ(automatic.Output(), TVideoWidget::TOutput::Software); // no OpenGL offscreen
  CheckVideoWidgetColours(TVideoWidget::TOutput::Software);
}

TEST(VideoWidget, PicturesThatDoNotFitTheirFormatAreIgnored) {
  TVideoWidget widget(nullptr, TVideoWidget::TOutput::Software);
  std::vector<std::uint8_t> data(64 * 32);
  TVideoFrame frame;
  frame.Data = data.data();
  frame.SubType = MEDIASUBTYPE_YV12;
  frame.Width = 64;
  frame.Height = 32;
  frame.Stride = 64;
  frame.Length = static_cast<int>(data.size()); // Y only: the chroma planes are missing
  widget.PresentFrame(frame);
  EXPECT_FALSE(widget.HasPicture());
  frame.SubType = MEDIASUBTYPE_RGB32; // enough bytes, but rows of 64 x 4 bytes in a stride of 64
  frame.Height = 8;
  widget.PresentFrame(frame);
  EXPECT_FALSE(widget.HasPicture());
}
