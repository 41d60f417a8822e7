/*
 * Tests how the FFmpeg libraries load and unload. A successful load counts one registration, and a
 * repeated load is a no-op. The device library loads only on request. A load that stops at a
 * missing file keeps the libraries already bound, and a later load completes it. Errors name the
 * full path tried. TearDown frees everything and clears AVLibraryPath, so each test starts from
 * the default search and a clean table. The file ends with a check that floating-point division by
 * zero yields special values.
 */
#include "AVException.h"
#include "TestSupport.h"
#include "avlib.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

namespace {

// Where the dynamic linker finds a library by its soname.
QString SystemPathOf(const QString &soname) {
  // Kept mapped, as the loader keeps them: unloading FFmpeg's dependencies
  // strands their one-time allocations.
  void *handle = dlopen(soname.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // A soname the loader cannot find gives an empty path, which the caller asserts against.
  if (!handle)
    return {};
  link_map *map = nullptr;
  // The link map's l_name is the file the loader actually resolved. RTLD_NODELETE keeps the
  // library mapped after dlclose.
  dlinfo(handle, RTLD_DI_LINKMAP, &map);
  const QString path = QString::fromUtf8(map->l_name);
  dlclose(handle);
  return path;
}

class AVLibTest : public testing::Test {
protected:
  void TearDown() override {
    FreeAVLibraries();
    AVLibraryPath.clear();
  }
};

TEST_F(AVLibTest, SecondLoadRegistersNothing) {
  FreeAVLibraries();
  const int before = AVRegistrationCount();
  LoadAVLibraries();
  EXPECT_TRUE(AVLibrariesLoaded());
  EXPECT_EQ(AVRegistrationCount(), before + 1);
  const auto readFrame = AV.av_read_frame;
  ASSERT_NE(readFrame, nullptr);

  // The second load must neither register again nor rebind: the function pointer stays identical.
  LoadAVLibraries();
  EXPECT_EQ(AVRegistrationCount(), before + 1);
  EXPECT_EQ(AV.av_read_frame, readFrame);
  EXPECT_EQ(AVLibraryVersions().size(), 6);

  FreeAVLibraries();
  // After freeing, every function pointer is reset to null, not only the loaded flag.
  FreeAVLibraries(); // idempotent
  EXPECT_FALSE(AVLibrariesLoaded());
  EXPECT_EQ(AV.av_read_frame, nullptr);
  EXPECT_EQ(AV.avutil_version, nullptr);
}

TEST_F(AVLibTest, TheDeviceLibraryComesOnlyWhenAskedFor) {
  FreeAVLibraries();
  LoadAVLibraries();
  EXPECT_FALSE(AVDeviceLibraryLoaded());
  EXPECT_EQ(AV.avdevice_register_all, nullptr);
  // A device's name is found all the same: the lookup brings the library in.
  EXPECT_NE(FindInputFormat(QStringLiteral("lavfi")), nullptr);
  EXPECT_NE(FindOutputFormat(QStringLiteral("matroska")), nullptr);
  EXPECT_EQ(FindInputFormat(QStringLiteral("no-such-format")), nullptr);
  LoadAVDeviceLibrary();
  EXPECT_TRUE(AVDeviceLibraryLoaded());
  // Loading the device library adds a seventh version entry, and it comes last.
  EXPECT_EQ(AVLibraryVersions().size(), 7);
  EXPECT_TRUE(AVLibraryVersions().last().startsWith(QStringLiteral("libavdevice ")));
}

TEST_F(AVLibTest, MissingLibraryKeepsEarlierOnesAndLaterLoadCompletes) {
  FreeAVLibraries();
  const QString dir = TestDir(QStringLiteral("avlib-partial"));
  const QString filterName = QStringLiteral("libavfilter.so.%1").arg(LIBAVFILTER_VERSION_MAJOR);
  // Links every library except libavfilter to its system copy, so the load fails partway through
  // the list.
  for (const QString &name : AVLibraryFileNames()) {
    const QString target = SystemPathOf(name);
    ASSERT_FALSE(target.isEmpty()) << name.toStdString();
    if (name != filterName) {
      ASSERT_TRUE(QFile::link(target, dir + '/' + name));
    }
  }
  AVLibraryPath = dir + '/';
  const int before = AVRegistrationCount();

  try {
    LoadAVLibraries();
    FAIL() << "load should fail without the filter library";
  } catch (const EAVError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Can not load %1/%2").arg(dir, filterName));
  }
  // Libraries before libavfilter stay bound, while it and the device library stay null. No
  // registration is counted for the failed load.
  EXPECT_FALSE(AVLibrariesLoaded());
  EXPECT_NE(AV.avutil_version, nullptr);
  EXPECT_NE(AV.avformat_open_input, nullptr);
  EXPECT_EQ(AV.avfilter_graph_alloc, nullptr);
  EXPECT_EQ(AV.avdevice_register_all, nullptr);
  EXPECT_EQ(AVRegistrationCount(), before);

  // Supplying the missing link lets the next load finish and count exactly one registration.
  ASSERT_TRUE(QFile::link(SystemPathOf(filterName), dir + '/' + filterName));
  LoadAVLibraries();
  EXPECT_TRUE(AVLibrariesLoaded());
  EXPECT_NE(AV.avfilter_graph_alloc, nullptr);
  EXPECT_EQ(AVRegistrationCount(), before + 1);

  // Without the device library the others work; asking for it names it.
  const QString deviceName = AVLibraryFileNames().last();
  // The device library is last in AVLibraryFileNames. Removing its link after the main load
  // isolates the device failure.
  ASSERT_TRUE(QFile::remove(dir + '/' + deviceName));
  try {
    LoadAVDeviceLibrary();
    FAIL() << "load should fail without the device library";
  } catch (const EAVError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Can not load %1/%2").arg(dir, deviceName));
  }
  // The test expects an unknown-format lookup to return null even though the device library cannot
  // load, and the main libraries to stay loaded.
  EXPECT_EQ(FindInputFormat(QStringLiteral("no-such-format")), nullptr);
  EXPECT_TRUE(AVLibrariesLoaded());
}

TEST_F(AVLibTest, WrongFolderNamesTheFullPath) {
  FreeAVLibraries();
  AVLibraryPath = QStringLiteral("/nonexistent/velarix/");
  try {
    LoadAVLibraries();
    FAIL() << "load should fail";
  } catch (const EAVError &e) {
    // libavutil is the first file tried, so the failure names it.
    EXPECT_EQ(e.Message(), QStringLiteral("Can not load /nonexistent/velarix/libavutil.so.%1").arg(LIBAVUTIL_VERSION_MAJOR));
  }
  EXPECT_EQ(AV.avutil_version, nullptr);
}

TEST(FloatingPoint, DivisionByZeroGivesSpecialValues) {
  SetFloatingPointControl();
  // volatile stops the divisions being folded at compile time. SetFloatingPointControl must leave
  // division by zero giving inf and NaN.
  volatile double zero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / zero));
  EXPECT_TRUE(std::isnan(zero / zero));
}

} // namespace
