/*
 * Exercises the round trip of user profiles between a TAVProfileList and an INI file.
 * CreateBuiltInProfiles fills the list. LoadUserProfiles or ReadUserProfiles then replaces the
 * list's custom profiles with the file's. SaveUserProfiles writes the custom ones back. In every
 * case shown, the eleven names in Fixed stay ahead of whatever the file supplies, while the other
 * 45 built-ins are replaced. Errors are checked through an IUserMessages installed with
 * SetUserMessages just before a load and cleared with nullptr right after, so the global never
 * points at a test's local object once it goes away.
 */
#include "ProfileStore.h"
#include "AVConvertOptions.h"
#include "AVException.h"
#include "AVProfile.h"
#include "AtomicFile.h"
#include "BuiltInProfiles.h"
#include "IniFile.h"
#include "TestSupport.h"
#include "UiServices.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Converts to std::string so that gtest prints the text in failure messages.
std::string S(const QString &s) {
  return s.toStdString();
}

// The open result is not checked, so a path that does not open reads as an empty array.
QByteArray ReadBytes(const QString &path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// ASSERT_TRUE needs a void function; on failure it returns from this helper only, and the calling
// test carries on with whatever the path holds.
void WriteBytes(const QString &path, const QByteArray &data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

// Labels each profile by objectName, falling back to the description. Built-ins carry names such
// as pfVcd, while profiles read from a file have an empty name, as the My Phone and Talk labels
// below show.
QStringList Names(const TAVProfileList &list) {
  QStringList names;
  for (int i = 0; i < list.Count(); ++i)
    names << (list.Items(i)->objectName().isEmpty() ? list.Items(i)->GetDescription()
                                                    : list.Items(i)->objectName());
  return names;
}

// Collects every error text so a test can count them and check which path and reason they name;
// every yes/no question is answered no.
class TRecordingMessages : public IUserMessages {
public:
  QStringList Errors;
  void ShowError(const QString &text) override { Errors << text; }
  bool AskYesNo(const QString &) override { return false; }
};

// The eleven built-ins that a load leaves in place, in list order; every profile read from a file
// follows them.
const char *const Fixed = "pfVcd,pfDv,pfDv50,pfDvd_old,pfSVcd,pfImage,pfJpeg,pfGif,pfPng,pfBmp,pfTiff";

// The store's path is built from XDG_CONFIG_HOME, so the test environment decides where the file
// goes.
TEST(ProfileStore, TheFileLivesInTheConfigurationFolder) {
  EXPECT_EQ(UserProfilesFile(),
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Brisvale/Velarix/Profiles.ini"));
}

// A missing file leaves all 56 built-ins, with pfAAC still at index 6, straight after the six
// leading fixed ones.
TEST(ProfileStore, WithoutAFileTheBuiltInsStay) {
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  LoadUserProfiles(list, TestDir(QStringLiteral("store-none")) + QStringLiteral("/Profiles.ini"));
  EXPECT_EQ(list.Count(), 56);
  EXPECT_EQ(S(list.Items(6)->objectName()), "pfAAC");
}

TEST(ProfileStore, AFileThatCannotBeReadLeavesTheList) {
  TRecordingMessages messages;
  const QString path = TestDir(QStringLiteral("store-unreadable")) + QStringLiteral("/Profiles.ini");
  QDir().mkpath(path); // there, but not a file that opens
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  SetUserMessages(&messages);
  LoadUserProfiles(list, path);
  SetUserMessages(nullptr);
  EXPECT_EQ(list.Count(), 56);
  // Exactly one error, and it names the path.
  ASSERT_EQ(messages.Errors.size(), 1);
  EXPECT_TRUE(messages.Errors[0].contains(path));
}

// A damaged file (garbage, empty, cut short) would take the built-in audio
// and video profiles away: it is named with the reason, the built-ins stay,
// and the file itself is never written over.
TEST(ProfileStore, ADamagedFileIsReportedKeepsTheBuiltInsAndIsNeverOverwritten) {
  TRecordingMessages messages;
  const QString folder = TestDir(QStringLiteral("store-damaged"));
  TAVProfileList all;
  CreateBuiltInProfiles(all);
  SaveUserProfiles(all, folder + QStringLiteral("/whole.ini"));
  const QByteArray whole = ReadBytes(folder + QStringLiteral("/whole.ini"));
  // 3000 bytes from a fixed formula, the same on every run, which the test expects to be reported
  // as having no [Profile] section.
  QByteArray garbage;
  for (int i = 0; i < 3000; ++i)
    garbage += static_cast<char>((i * 7919 + 13) % 251);
  const struct {
    const char *Name;
    QByteArray Content;
    const char *Reason;
  } cases[] = {
      {"garbage", garbage, "no [Profile] section"},
      {"empty", QByteArray(), "empty"},
      {"cut", whole.left(whole.size() / 2), "ProfileCount is missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = folder + QLatin1Char('/') + QLatin1String(c.Name) + QStringLiteral(".ini");
    WriteBytes(path, c.Content);
    TAVProfileList list;
    CreateBuiltInProfiles(list);
    messages.Errors.clear();
    SetUserMessages(&messages);
    LoadUserProfiles(list, path);
    SetUserMessages(nullptr);
    // All 56 remain, including the custom pfMKV, so a failed load must not clear the custom
    // profiles before it knows the file is usable.
    EXPECT_EQ(list.Count(), 56);
    EXPECT_TRUE(Names(list).contains(QStringLiteral("pfMKV")));
    ASSERT_EQ(messages.Errors.size(), 1);
    EXPECT_TRUE(messages.Errors[0].contains(path)) << S(messages.Errors[0]);
    EXPECT_TRUE(messages.Errors[0].contains(QLatin1String(c.Reason))) << S(messages.Errors[0]);
    // The failed load leaves the file byte for byte as written.
    EXPECT_EQ(ReadBytes(path), c.Content);

    // Saving later keeps the damaged file aside and writes a whole new one.
    SaveUserProfiles(list, path);
    // The damaged bytes are kept at the path plus .bad before the new file replaces them.
    EXPECT_EQ(ReadBytes(path + QStringLiteral(".bad")), c.Content);
    TAVProfileList next;
    CreateBuiltInProfiles(next);
    messages.Errors.clear();
    SetUserMessages(&messages);
    LoadUserProfiles(next, path);
    SetUserMessages(nullptr);
    // The freshly saved file loads with no error: 11 fixed plus 45 saved custom profiles gives 56.
    EXPECT_TRUE(messages.Errors.isEmpty());
    EXPECT_EQ(next.Count(), 56); // the 11 fixed ones, then the file's
  }
}

TEST(ProfileStore, AFileWithTwoProfilesReplacesAllCustomOnes) {
  const QString path = TestDir(QStringLiteral("store-two")) + QStringLiteral("/Profiles.ini");
  // ProfileCount=2, so the keys for index 2 are ignored even though they are present. Index 0
  // mixes a hex sample rate, a fractional audio rate and a quoted option that contains a blank;
  // index 1 has a sample rate that is not a number.
  WriteBytes(path,
             "[Profile]\n"
             "ProfileCount=2\n"
             "Description0=My Phone\nExtension0=.3gp\nCategory0=mobile\nIsVideo0=1\n"
             "SampleRate0=0x1F40\nAudioEncoder0=7\nAudioChannels0=0\nAudioBitrate0=12.2\nFormat0=5\n"
             "Options0=\"a=b c\",d=e\nFrameWidth0=176\nFrameHeight0=144\nVideoEncoder0=0\nFrameRate0=1\n"
             "VideoBitrate0=128\n"
             "Description1=Talk\nExtension1=.mp3\nCategory1=Audio\nIsVideo1=0\nSampleRate1=lots\n"
             "AudioEncoder1=4\nAudioBitrate1=64\n"
             "Description2=left from a longer save\nIsVideo2=1\n");
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  LoadUserProfiles(list, path);
  // 11 fixed plus the 2 counted entries gives 13.
  ASSERT_EQ(list.Count(), 13);
  EXPECT_EQ(S(Names(list).join(QLatin1Char(','))), std::string(Fixed) + ",My Phone,Talk");

  auto *phone = qobject_cast<TAVCustomVideoProfile *>(list.Items(11));
  ASSERT_NE(phone, nullptr);
  // The file's 0x1F40 reads as 8000, so hex integers are accepted.
  EXPECT_EQ(phone->GetSampleRate(), 8000);
  EXPECT_EQ(phone->GetAudioEncoder(), TCustomAudioEncoder::AMR_NB);
  EXPECT_EQ(phone->GetAudioBitrate(), 12.2);
  EXPECT_EQ(phone->GetFormat(), TCustomAVFormat::F_3GP);
  EXPECT_EQ(phone->GetOptions(), (QStringList{QStringLiteral("a=b c"), QStringLiteral("d=e")}));
  EXPECT_EQ(phone->GetFrameRate(), TCustomFrameRate::r1499);
  EXPECT_EQ(phone->GetPass(), 0);
  EXPECT_EQ(phone->GetFrameAspectRatio(), TAVAspectRatio::AR_NONE);
  // The lowercase category mobile is matched to the list's existing Mobile category.
  EXPECT_EQ(list.CategoryIndexOf(*phone), list.Categories().indexOf(QStringLiteral("Mobile")));
  TAVConvertOptions o;
  phone->ApplyTo(o);
  // 12.2 in the profile becomes 12200 in the options, a factor of 1000.
  EXPECT_EQ(o.GetAudioOptions()->GetBitrate(), 12200);
  EXPECT_EQ(S(o.GetAudioOptions()->GetEncoderAudioCodecName()), "libopencore_amrnb");

  TAVProfile *talk = list.Items(12);
  // IsVideo1=0 yields an audio-only profile, so the video cast fails.
  EXPECT_EQ(qobject_cast<TAVCustomVideoProfile *>(talk), nullptr);
  auto *talkAudio = qobject_cast<TAVCustomAudioProfile *>(talk);
  EXPECT_EQ(talkAudio->GetSampleRate(), 0); // not a number: the default stays
  EXPECT_EQ(talkAudio->GetAudioEncoder(), TCustomAudioEncoder::MP3);
}

TEST(ProfileStore, MissingIndexesGiveDefaultsAndBadOrdinalsAssertWhenApplied) {
  // ProfileCount=3 with no keys for index 1 gives 11 + 3 = 14 profiles. Index 1 becomes a default
  // profile with an empty description.
  const QString path = TestDir(QStringLiteral("store-bad")) + QStringLiteral("/Profiles.ini");
  WriteBytes(path, "[Profile]\nProfileCount=3\nDescription0=Broken\nIsVideo0=1\nVideoEncoder0=42\n"
                   "Description2=Last\n");
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  LoadUserProfiles(list, path);
  ASSERT_EQ(list.Count(), 14);
  auto *broken = qobject_cast<TAVCustomVideoProfile *>(list.Items(11));
  ASSERT_NE(broken, nullptr);
  // The encoder ordinal 42 is stored as read; only ApplyTo rejects it, by throwing
  // EAssertionFailed.
  EXPECT_EQ(static_cast<int>(broken->GetVideoEncoder()), 42);
  TAVConvertOptions o;
  EXPECT_THROW(broken->ApplyTo(o), EAssertionFailed);
  EXPECT_TRUE(list.Items(12)->GetDescription().isEmpty());
  EXPECT_EQ(S(list.Items(13)->GetDescription()), "Last");
}

// Rates that could never be applied (bit/s as 32-bit integers) keep the
// default, so that applying the profile stays well defined.
TEST(ProfileStore, BitRatesBeyondWhatCanBeAppliedKeepTheDefault) {
  // Parsed from bytes in memory, without a file on disk. ReadUserProfiles fills an empty list
  // here, so only the file's four profiles appear. The values 1e300, -inf and nan all fall back to
  // 0.
  const TIniFile ini(QStringLiteral("rates.ini"),
                     "[Profile]\nProfileCount=4\n"
                     "AudioBitrate0=1e300\nAudioBitrate1=-inf\nAudioBitrate2=nan\n"
                     "IsVideo3=1\nVideoBitrate3=2147484\nAudioBitrate3=2147483\n");
  TAVProfileList list;
  ReadUserProfiles(list, ini);
  ASSERT_EQ(list.Count(), 4);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(qobject_cast<TAVCustomAudioProfile *>(list.Items(i))->GetAudioBitrate(), 0.0) << i;
  auto *video = qobject_cast<TAVCustomVideoProfile *>(list.Items(3));
  // 2147484 would apply as 2147484000, above the 32-bit maximum of 2147483647, so the default 0
  // stays. 2147483 applies as 2147483000, which fits, and is kept.
  EXPECT_EQ(video->GetVideoBitrate(), 0);
  EXPECT_EQ(video->GetAudioBitrate(), 2147483.0);
  TAVConvertOptions options;
  video->ApplyTo(options);
  EXPECT_EQ(options.GetAudioOptions()->GetBitrate(), 2147483000);
}

// A count far beyond the keys the file holds loads what is there, says so in
// the log, and finishes.
TEST(ProfileStore, ACountBeyondTheStoredProfilesIsBounded) {
  // Static so that the capture-less lambda, which converts to a plain QtMessageHandler function
  // pointer, can reach it.
  static QStringList warnings;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg)
          warnings << text;
      });
  // Loaded follows the highest index that has keys, up to MaxUserProfiles. Keys up to index 1 give
  // 2, no indexed keys give 0, and a key at index 2147483646 is cut off at the cap. 0x7FFFFFFF is
  // the same count written in hex.
  const struct {
    const char *Keys;
    int Loaded;
  } cases[] = {
      {"ProfileCount=2147483647\nDescription0=One\nIsVideo1=1\n", 2},
      {"ProfileCount=0x7FFFFFFF\n", 0},
      {"ProfileCount=2147483647\nDescription0=One\nCategory2147483646=far\n", MaxUserProfiles},
  };
  for (const auto &c : cases) {
    warnings.clear();
    TAVProfileList list;
    ReadUserProfiles(list, TIniFile(QStringLiteral("/p/Profiles.ini"), QByteArray("[Profile]\n") + c.Keys));
    EXPECT_EQ(list.Count(), c.Loaded) << c.Keys;
    ASSERT_EQ(warnings.size(), 1) << c.Keys;
    // Each case logs exactly one warning naming the file and the count in decimal, even when the
    // file wrote it in hex.
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("/p/Profiles.ini: ProfileCount 2147483647")))
        << S(warnings[0]);
  }
  // Puts back the handler that was active before, so later tests log as usual.
  qInstallMessageHandler(previous);
}

TEST(ProfileStore, SaveAndLoadKeepEveryCustomProfile) {
  // The sub folder does not exist yet; saving creates it.
  const QString path = TestDir(QStringLiteral("store-all")) + QStringLiteral("/sub/Profiles.ini");
  TAVProfileList saved;
  CreateBuiltInProfiles(saved);
  auto *mine = saved.Add(std::make_unique<TAVCustomVideoProfile>());
  // Blanks at both ends, a comma and quotes in the description, plus an option with '=' and blanks
  // and an empty option, all have to come back unchanged.
  mine->SetDescription(QStringLiteral("  Mine, \"quoted\" "));
  mine->SetOptions({QStringLiteral("x264opts=keyint=25 min-keyint=5"), QString(), QStringLiteral("g=1")});
  mine->SetAudioBitrate(12.25);
  SaveUserProfiles(saved, path); // creates the missing folder

  TAVProfileList loaded;
  CreateBuiltInProfiles(loaded);
  LoadUserProfiles(loaded, path);
  // 56 built-ins plus Mine gives 57. The 11 fixed ones are not written, so the file holds the
  // other 45 and Mine.
  ASSERT_EQ(loaded.Count(), 57);
  // The fixed profiles first, then the file's in its order.
  EXPECT_EQ(S(Names(loaded).mid(0, 11).join(QLatin1Char(','))), Fixed);
  int fileIndex = 11;
  // Walks the saved custom profiles in order and pairs each with the next loaded one from index 11
  // on; the fixed ones fail the cast and are skipped.
  for (int i = 0; i < saved.Count(); ++i) {
    auto *before = qobject_cast<TAVCustomAudioProfile *>(saved.Items(i));
    if (!before)
      continue;
    auto *after = qobject_cast<TAVCustomAudioProfile *>(loaded.Items(fileIndex++));
    ASSERT_NE(after, nullptr);
    SCOPED_TRACE(S(before->GetDescription()));
    EXPECT_EQ(after->GetDescription(), before->GetDescription());
    EXPECT_EQ(after->GetExtension(), before->GetExtension());
    EXPECT_EQ(after->GetCategory(), before->GetCategory());
    EXPECT_EQ(after->GetSampleRate(), before->GetSampleRate());
    EXPECT_EQ(after->GetAudioEncoder(), before->GetAudioEncoder());
    EXPECT_EQ(after->GetAudioChannels(), before->GetAudioChannels());
    EXPECT_EQ(after->GetAudioBitrate(), before->GetAudioBitrate());
    EXPECT_EQ(after->GetFormat(), before->GetFormat());
    EXPECT_EQ(after->GetOptions(), before->GetOptions());
    auto *videoBefore = qobject_cast<TAVCustomVideoProfile *>(before);
    auto *videoAfter = qobject_cast<TAVCustomVideoProfile *>(after);
    // Video profiles also cast to TAVCustomAudioProfile, so whether each one is video has to be
    // checked separately.
    ASSERT_EQ(videoBefore == nullptr, videoAfter == nullptr);
    if (videoBefore) {
      EXPECT_EQ(videoAfter->GetFrameWidth(), videoBefore->GetFrameWidth());
      EXPECT_EQ(videoAfter->GetFrameHeight(), videoBefore->GetFrameHeight());
      EXPECT_EQ(videoAfter->GetVideoEncoder(), videoBefore->GetVideoEncoder());
      EXPECT_EQ(videoAfter->GetFrameRate(), videoBefore->GetFrameRate());
      EXPECT_EQ(videoAfter->GetVideoBitrate(), videoBefore->GetVideoBitrate());
      // Not stored.
      EXPECT_EQ(videoAfter->GetFrameAspectRatio(), TAVAspectRatio::AR_NONE);
    }
  }
  const TIniFile ini(path);
  // 46 is the 45 built-in custom profiles plus Mine. Custom index 0 is pfAAC, and custom index 33
  // is pfAC3, the 34th custom profile in list order.
  EXPECT_EQ(ini.ReadInteger(ProfileIniSection, QStringLiteral("ProfileCount"), -1), 46);
  EXPECT_EQ(S(ini.ReadString(ProfileIniSection, QStringLiteral("Description0"), {})), "AAC Audio");
  EXPECT_EQ(S(ini.ReadString(ProfileIniSection, QStringLiteral("IsVideo33"), {})), "0"); // pfAC3
}

TEST(ProfileStore, ALineWithABlankSurvivesOnItsOwn) {
  const QString path = TestDir(QStringLiteral("store-blank")) + QStringLiteral("/Profiles.ini");
  TAVProfileList saved;
  auto *p = saved.Add(std::make_unique<TAVCustomAudioProfile>());
  // A single option holding '=' twice and a blank must come back as a single entry, not split at
  // the blank.
  p->SetOptions({QStringLiteral("metadata=title=My Song")});
  SaveUserProfiles(saved, path);
  TAVProfileList loaded;
  LoadUserProfiles(loaded, path);
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(qobject_cast<TAVCustomAudioProfile *>(loaded.Items(0))->GetOptions(), p->GetOptions());
}

TEST(ProfileStore, RegionalDecimalSeparatorInTheFile) {
  const QString path = TestDir(QStringLiteral("store-locale")) + QStringLiteral("/Profiles.ini");
  // The current default locale is kept so that it can be restored after the German save.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TAVProfileList saved;
  saved.Add(std::make_unique<TAVCustomAudioProfile>())->SetAudioBitrate(12.2);
  SaveUserProfiles(saved, path);
  QLocale::setDefault(before);
  // Saving under the German locale writes a decimal comma into the file.
  EXPECT_TRUE(ReadBytes(path).contains("AudioBitrate0=12,2\n"));
  TAVProfileList loaded;
  LoadUserProfiles(loaded, path); // read under another locale
  // Reading back under the restored default locale still yields 12.2.
  EXPECT_EQ(qobject_cast<TAVCustomAudioProfile *>(loaded.Items(0))->GetAudioBitrate(), 12.2);
}

TEST(ProfileStore, ASaveWithoutCustomProfilesWritesCountZeroAndKeepsOldKeys) {
  const QString path = TestDir(QStringLiteral("store-zero")) + QStringLiteral("/Profiles.ini");
  TAVProfileList full;
  CreateBuiltInProfiles(full);
  SaveUserProfiles(full, path);
  // With only the fixed profiles left, the second save writes ProfileCount=0.
  full.RemoveCustomProfiles();
  SaveUserProfiles(full, path);
  const TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger(ProfileIniSection, QStringLiteral("ProfileCount"), -1), 0);
  // Keys from the first save, up to index 44, stay in the file; only ProfileCount decides how many
  // are read.
  EXPECT_TRUE(ini.ValueExists(ProfileIniSection, QStringLiteral("Description44")));

  TAVProfileList next;
  CreateBuiltInProfiles(next);
  LoadUserProfiles(next, path);
  EXPECT_EQ(S(Names(next).join(QLatin1Char(','))), Fixed);
}

TEST(ProfileStore, ACrashWhileSavingLeavesTheOldFile) {
  const QString path = TestDir(QStringLiteral("store-crash")) + QStringLiteral("/Profiles.ini");
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  SaveUserProfiles(list, path);
  const QByteArray before = ReadBytes(path);
  list.RemoveCustomProfiles();
  // The death test runs the save in a child process, where the hook is called during the atomic
  // write and ends the process with code 3. The parent then checks that the file still holds the
  // earlier save.
  EXPECT_EXIT(
      {
        SetAtomicWriteHook([](const QString &) { _exit(3); });
        SaveUserProfiles(list, path);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadBytes(path), before);
  TAVProfileList next;
  CreateBuiltInProfiles(next);
  LoadUserProfiles(next, path);
  // The earlier file with all 45 custom profiles still loads: 11 + 45 gives 56.
  EXPECT_EQ(next.Count(), 56);
}

} // namespace
