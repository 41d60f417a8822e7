#include "Configuration.h"
#include "AVException.h"
#include "AtomicFile.h"
#include "PlayerConfiguration.h"
#include "SystemShell.h"
#include "TestSupport.h"
#include "UiServices.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void WriteBytes(const QString &path, const QByteArray &data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(data);
}

class TRecordingMessages : public IUserMessages {
public:
  QStringList Errors;
  void ShowError(const QString &text) override { Errors << text; }
  bool AskYesNo(const QString &) override { return false; }
};

class ConfigurationTest : public testing::Test {
protected:
  void SetUp() override {
    QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Brisvale")).removeRecursively();
    SetUserMessages(&Messages);
  }
  void TearDown() override {
    SetUserMessages(nullptr);
    SetAtomicWriteHook({});
  }
  TRecordingMessages Messages;
  TRecordingSystemShell Shell;
};

TEST_F(ConfigurationTest, FoldersFollowXdgConfigHome) {
  const QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  EXPECT_EQ(Velarix::TAVConfiguration::ConfigFile(), base + QStringLiteral("/Brisvale/Velarix/Config.Xml"));
  EXPECT_EQ(VelarixPlayer::TAVConfiguration::ConfigFile(),
            base + QStringLiteral("/Brisvale/AVConverter/Config.Xml"));
  EXPECT_EQ(Velarix::TAVConfiguration::ConfigFolder(), base + QStringLiteral("/Brisvale/Velarix/"));
}

TEST_F(ConfigurationTest, MainFirstStartWritesTheDefaults) {
  Velarix::TAVConfiguration config(&Shell);
  config.Load();
  const QByteArray expected = "<data PropFormat=\"node\">\r\n"
                              "  <TAVConfiguration>\r\n"
                              "    <PerformanceOptions>\r\n"
                              "      <ThreadCount>0</ThreadCount>\r\n"
                              "      <ThreadPrority>2</ThreadPrority>\r\n"
                              "    </PerformanceOptions>\r\n"
                              "    <OutputFolder>" +
                              (QDir::homePath() + QStringLiteral("/Conversion")).toUtf8() +
                              "</OutputFolder>\r\n"
                              "  </TAVConfiguration>\r\n"
                              "</data>\r\n";
  EXPECT_EQ(ReadFileBytes(Velarix::TAVConfiguration::ConfigFile()).toStdString(), expected.toStdString());
  EXPECT_EQ(Shell.Calls, QStringList{QStringLiteral("SetProcessPriority 2")});
  EXPECT_TRUE(config.GetShowAlert());
  EXPECT_FALSE(config.GetShutdownWhenDone());
  EXPECT_TRUE(Messages.Errors.isEmpty());
}

TEST_F(ConfigurationTest, MainChangedValuesSurviveTheNextStart) {
  {
    Velarix::TAVConfiguration config(&Shell);
    config.Load();
    config.GetPerformanceOptions()->SetThreadCount(4);
    config.GetPerformanceOptions()->SetThreadPrority(0);
    config.SetShutdownWhenDone(true);
    config.SetShowAlert(false);
    config.SetOutputFolder(QStringLiteral("/media/out & <more>"));
    config.Save();
  }
  EXPECT_EQ(ReadFileBytes(Velarix::TAVConfiguration::ConfigFile()).toStdString(),
            "<data PropFormat=\"node\">\r\n"
            "  <TAVConfiguration>\r\n"
            "    <PerformanceOptions>\r\n"
            "      <ThreadCount>4</ThreadCount>\r\n"
            "      <ThreadPrority>0</ThreadPrority>\r\n"
            "    </PerformanceOptions>\r\n"
            "    <ShutdownWhenDone>1</ShutdownWhenDone>\r\n"
            "    <OutputFolder>/media/out &amp; &lt;more&gt;</OutputFolder>\r\n"
            "    <ShowAlert>0</ShowAlert>\r\n"
            "  </TAVConfiguration>\r\n"
            "</data>\r\n");
  // The priority goes with every save, not with reading.
  EXPECT_EQ(Shell.Calls,
            (QStringList{QStringLiteral("SetProcessPriority 2"), QStringLiteral("SetProcessPriority 0")}));
  TRecordingSystemShell nextRun;
  Velarix::TAVConfiguration config(&nextRun);
  config.Load();
  EXPECT_TRUE(nextRun.Calls.isEmpty());
  EXPECT_EQ(config.GetPerformanceOptions()->GetThreadCount(), 4);
  EXPECT_EQ(config.GetPerformanceOptions()->GetThreadPrority(), 0);
  EXPECT_TRUE(config.GetShutdownWhenDone());
  EXPECT_FALSE(config.GetShowAlert());
  EXPECT_EQ(config.GetOutputFolder(), QStringLiteral("/media/out & <more>"));
}

TEST_F(ConfigurationTest, AnUnreadableFileIsReportedKeptAsideAndReplaced) {
  // Nested far deeper than the stored shape: once enough to overflow the stack.
  const QByteArray deep = "<data PropFormat=\"node\"><TAVConfiguration>" + QByteArray("<a>").repeated(50000) +
                          QByteArray("</a>").repeated(50000) + "</TAVConfiguration></data>";
  const QByteArray broken[] = {
      "<data PropFormat=\"node\"><TAVConfiguration><ShowAlert>0</ShowAlert>",
      "<data PropFormat=\"node\"><TAVConfiguration><ShowAlert>no</ShowAlert></TAVConfiguration></data>",
      "\x00\x01garbage",
      deep,
  };
  for (const QByteArray &content : broken) {
    const QString file = Velarix::TAVConfiguration::ConfigFile();
    WriteBytes(file, content);
    // (An older kept file is never replaced: the next one would be .bad2.)
    QFile::remove(file + QStringLiteral(".bad"));
    Messages.Errors.clear();
    Velarix::TAVConfiguration config(&Shell);
    config.SetShowAlert(false);
    config.Load();
    ASSERT_EQ(Messages.Errors.size(), 1);
    EXPECT_TRUE(Messages.Errors[0].contains(file)) << Messages.Errors[0].toStdString();
    EXPECT_TRUE(Messages.Errors[0].contains(QStringLiteral("Config.Xml.bad")));
    EXPECT_EQ(ReadFileBytes(file + QStringLiteral(".bad")), content);
    EXPECT_TRUE(config.GetShowAlert());
    EXPECT_EQ(config.GetOutputFolder(), Velarix::TAVConfiguration::DefaultOutputFolder());
    EXPECT_TRUE(ReadFileBytes(file).startsWith("<data PropFormat=\"node\">"));
  }
}

TEST_F(ConfigurationTest, OutOfRangeValuesAreClamped) {
  WriteBytes(Velarix::TAVConfiguration::ConfigFile(),
             "<data PropFormat=\"node\"><TAVConfiguration><PerformanceOptions><ThreadCount>99</ThreadCount>"
             "<ThreadPrority>-3</ThreadPrority></PerformanceOptions></TAVConfiguration></data>");
  Velarix::TAVConfiguration config(&Shell);
  config.Load();
  EXPECT_EQ(config.GetPerformanceOptions()->GetThreadCount(), 32);
  EXPECT_EQ(config.GetPerformanceOptions()->GetThreadPrority(), 0);
  // Missing elements without a declared default keep the initial values.
  WriteBytes(Velarix::TAVConfiguration::ConfigFile(), "<data><TAVConfiguration/></data>");
  Velarix::TAVConfiguration empty(&Shell);
  empty.Load();
  EXPECT_EQ(empty.GetPerformanceOptions()->GetThreadCount(), 0);
  EXPECT_EQ(empty.GetPerformanceOptions()->GetThreadPrority(), 2);
  EXPECT_TRUE(Messages.Errors.isEmpty());
}

// A user without the right to raise the priority gets the nearest level below,
// with a log line and no error; the stored level stays what was chosen.
TEST_F(ConfigurationTest, ARefusedPriorityFallsBackToTheNearestAllowedLevel) {
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
        logged << QString::fromLatin1(context.category) + QStringLiteral(": ") + text;
      });
  Shell.MaxPriority = 2;
  Velarix::TAVConfiguration config(&Shell);
  config.GetPerformanceOptions()->SetThreadPrority(4);
  config.Save();
  config.GetPerformanceOptions()->SetThreadPrority(1);
  config.Save();
  qInstallMessageHandler(previous);
  EXPECT_EQ(Shell.Calls, (QStringList{"SetProcessPriority 4", "SetProcessPriority 3", "SetProcessPriority 2",
                                      "SetProcessPriority 1"}));
  EXPECT_EQ(logged, QStringList{"velarix.priority: Process priority level 4 is not allowed for this user; "
                                "level 2 is used instead"});
  EXPECT_TRUE(Messages.Errors.isEmpty());

  Shell.Calls.clear();
  Shell.Result = false;
  EXPECT_EQ(ApplyProcessPriority(Shell, 1), -1);
  EXPECT_EQ(Shell.Calls, (QStringList{"SetProcessPriority 1", "SetProcessPriority 0"}));
}

TEST_F(ConfigurationTest, ACrashWhileSavingLeavesTheOldFile) {
  Velarix::TAVConfiguration config(&Shell);
  config.Load();
  const QByteArray before = ReadFileBytes(Velarix::TAVConfiguration::ConfigFile());
  EXPECT_EXIT(
      {
        SetAtomicWriteHook([](const QString &) { _exit(3); });
        config.SetOutputFolder(QStringLiteral("/elsewhere"));
        config.Save();
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadFileBytes(Velarix::TAVConfiguration::ConfigFile()), before);
  Velarix::TAVConfiguration next(&Shell);
  next.Load();
  EXPECT_EQ(next.GetOutputFolder(), Velarix::TAVConfiguration::DefaultOutputFolder());
  EXPECT_TRUE(Messages.Errors.isEmpty());
}

TEST_F(ConfigurationTest, AFileThatCannotBeWrittenFailsTheSave) {
  // A plain file where the folder should be.
  WriteBytes(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Brisvale/Velarix"), "x");
  Velarix::TAVConfiguration config(&Shell);
  EXPECT_THROW(config.Save(), EAVError);
  config.Load(); // reported, goes on with the defaults
  EXPECT_EQ(Messages.Errors.size(), 1);
  EXPECT_TRUE(config.GetShowAlert());
}

TEST_F(ConfigurationTest, PlayerFirstStartAndChanges) {
  {
    VelarixPlayer::TAVConfiguration config;
    config.Load();
    EXPECT_EQ(ReadFileBytes(VelarixPlayer::TAVConfiguration::ConfigFile()).toStdString(),
              "<data PropFormat=\"node\">\r\n  <TAVConfiguration/>\r\n</data>\r\n");
    EXPECT_TRUE(config.GetWatermarkVisible());
    EXPECT_EQ(config.GetVolume(), 10000);
    EXPECT_EQ(config.GetDisplayCorrelation(), 70);
    config.SetVolume(5000);
    config.SetWatermarkVisible(false);
    config.SetDisplayCorrelation(70);
    config.Save();
  }
  EXPECT_EQ(ReadFileBytes(VelarixPlayer::TAVConfiguration::ConfigFile()).toStdString(),
            "<data PropFormat=\"node\">\r\n"
            "  <TAVConfiguration>\r\n"
            "    <WatermarkVisible>0</WatermarkVisible>\r\n"
            "    <Volume>5000</Volume>\r\n"
            "  </TAVConfiguration>\r\n"
            "</data>\r\n");
  VelarixPlayer::TAVConfiguration next;
  next.Load();
  EXPECT_FALSE(next.GetWatermarkVisible());
  EXPECT_EQ(next.GetVolume(), 5000);
  EXPECT_EQ(next.GetDisplayCorrelation(), 70);
  // The two programs never share a file.
  EXPECT_FALSE(QFile::exists(Velarix::TAVConfiguration::ConfigFile()));
}

} // namespace
