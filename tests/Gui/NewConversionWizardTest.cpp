// The new-conversion wizard, its category picker and the explorer frame
// under it, driven as a user would on the offscreen platform.
#include "GuiTestSupport.h"
#include "StandardDialogs.h"

#include "AVNodes.h"
#include "AVProfile.h"
#include "BuiltInProfiles.h"
#include "CGenSig.h"
#include "Configuration.h"
#include "FormNewConversion.h"
#include "FrameExplorer.h"
#include "FramePlayer.h"
#include "FrameVideoInfo.h"
#include "NewConversionWizard.h"
#include "NodeTreeModel.h"
#include "ProfileEditor.h"
#include "SystemShell.h"
#include "TaskContext.h"
#include "TaskStore.h"
#include "VirtualTreeEdit.h"
#include <QTreeView>
#include <functional>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>

namespace {

// Answers the filter objects' dialogs; a filter kind without an answer is
// cancelled.
class TFakeFilterDialogs : public IFilterDialogs {
public:
  // Installs itself as the filter dialogs for its lifetime and uninstalls itself on destruction.
  TFakeFilterDialogs() { SetFilterDialogs(this); }
  ~TFakeFilterDialogs() override { SetFilterDialogs(nullptr); }
  // An unset handler answers false, which the wizard treats as a cancelled dialog.
  bool Execute(TAVFilter &filter) override { return OnExecute && OnExecute(filter); }
  bool Edit(TAVFilter &filter) override { return OnEdit && OnEdit(filter); }
  std::function<bool(TAVFilter &)> OnExecute, OnEdit;
};

// A clip with sound and picture, named as the test asks, in its own folder.
QString SourceClip(const QString &name) {
  // The folder is made once, but the clip is rebuilt on each call. It is 1 s of 160x90 at 25 fps
  // in MPEG-4 with a 440 Hz AAC tone, so every source has both a picture and a sound stream.
  static const QString folder = TestDir(QStringLiteral("sources"));
  const QString path = QDir(folder).filePath(name);
  MakeClip(path, {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=1", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "mpeg4", "-c:a", "aac"});
  return path;
}

QString SignatureFile(const QString &text) {
  static const QString folder = TestDir(QStringLiteral("sig"));
  // Named after the text, so the two signatures get different files. A failed generation fails the
  // test, but the path is still returned.
  const QString path = QDir(folder).filePath(text + QStringLiteral(".sig"));
  EXPECT_TRUE(GenerateSigFile(text, path, 0.15f, 0.5f));
  return path;
}

QString LogoFile() {
  const QString path = QDir(TestDir(QStringLiteral("logo"))).filePath(QStringLiteral("logo.png"));
  // A 32x16 semi-transparent red PNG, rewritten on each call.
  QImage logo(32, 16, QImage::Format_ARGB32);
  logo.fill(QColor(200, 20, 20, 180));
  EXPECT_TRUE(logo.save(path));
  return path;
}

Velarix::TAVConfiguration &TestConfiguration() {
  // Changes the shared configuration: the output folder that the default category uses, and a
  // thread count of 3, which the audio run later finds in its stored options.
  Velarix::TAVConfiguration &configuration = Velarix::Configuration();
  configuration.SetOutputFolder(TestDir(QStringLiteral("converted")));
  configuration.GetPerformanceOptions()->SetThreadCount(3);
  return configuration;
}

// What the wizard's run hands back, read again from its stored text.
std::unique_ptr<TConversionSettings> ReadBack(const TConversionSettings &settings) {
  // A round trip through the stored text, so the checks see what persists rather than the live
  // object.
  auto copy = std::make_unique<TConversionSettings>();
  copy->LoadFromText(settings.SaveToText());
  return copy;
}

void SelectByText(QComboBox *box, const QString &text) {
  // An ASSERT in a void helper returns only from this helper. The test is marked failed and
  // carries on.
  const int index = box->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  box->setCurrentIndex(index);
}

// Runs ExecuteNewConversion with the built-in profiles; steps drives the
// wizard once it shows and must end it.
std::unique_ptr<TConversionSettings> RunWizard(const QString &source,
                                               const std::function<void(TFormNewConversion &)> &steps) {
  TestConfiguration();
  // Each run starts as the first one does, not on the last run's choices.
  QFile::remove(Velarix::TAVConfiguration::ConfigFolder() + QStringLiteral("Wizard.ini"));
  TAVProfileList profiles;
  CreateBuiltInProfiles(profiles);
  SetWizardProfileList(&profiles);
  // Armed before ExecuteNewConversion, which blocks in exec(). The steps run from the timer inside
  // that loop.
  WhenModal([&](QWidget *dialog) {
    auto *wizard = qobject_cast<TFormNewConversion *>(dialog);
    if (!wizard) {
      ADD_FAILURE() << "the wizard did not open";
      dialog->close();
      return;
    }
    steps(*wizard);
    // A wizard left open would keep exec() from returning, so it is rejected and the failure is
    // reported.
    if (wizard->isVisible()) {
      ADD_FAILURE() << "the steps left the wizard open";
      wizard->reject();
    }
  });
  // Null when the wizard ends without finishing, as the cancel test expects.
  std::unique_ptr<TConversionSettings> settings = ExecuteNewConversion(source);
  // profiles is local to this function, so the global pointer is cleared before the list is
  // destroyed.
  SetWizardProfileList(nullptr);
  return settings;
}

bool Next(TFormNewConversion &wizard) {
  // A disabled Next fails without trying. Otherwise next() can still be refused by the page's
  // validation, so success is judged by landing on the filters page.
  if (!wizard.button(QWizard::NextButton)->isEnabled())
    return false;
  wizard.next();
  return wizard.currentId() == TFormNewConversion::FiltersPage;
}

void Finish(TFormNewConversion &wizard) {
  QAbstractButton *finish = wizard.button(QWizard::FinishButton);
  // Finish must be both shown and enabled. The click is made either way, so the wizard ends.
  EXPECT_TRUE(finish->isVisible() && finish->isEnabled());
  finish->click();
}

// The wizard and what it needs, made directly (not modal).
struct TWizard {
  // Profiles is filled before the form is built from it. Members are destroyed in reverse order,
  // so Form goes before the profiles, fakes and messages it uses.
  TWizard() {
    CreateBuiltInProfiles(Profiles);
    Form = std::make_unique<TFormNewConversion>(Profiles, TestConfiguration(), nullptr);
    Form->show();
  }
  // Rejecting runs the wizard's cancel path, which the cancel test shows also closes the preview.
  ~TWizard() { Form->reject(); }
  TAnsweringMessages Messages;
  TFakeStandardDialogs Dialogs;
  TAVProfileList Profiles;
  std::unique_ptr<TFormNewConversion> Form;
};

// A store with categories and the task context over it.
struct TCategories {
  // Members are built in declaration order (Shell, Store, Context), so the context is made over a
  // store and shell that already exist. The store file lives in the test folder, with the
  // configured output folder as its default folder.
  TCategories()
      : Store(QDir(TestDir(QStringLiteral("store"))).filePath(QStringLiteral("av.cfg")),
              TestConfiguration().GetOutputFolder()),
        Context(Store, TestConfiguration(), Shell, nullptr) {}
  TRecordingSystemShell Shell;
  TPersistentManager Store;
  TTaskContext Context;
};

} // namespace

TEST(NewConversionWizard, AudioProfileRunGivesTheMp3BesideTheSource) {
  TFakeFilterDialogs filters;
  const QString source = SourceClip(QStringLiteral("a.mp4"));
  const auto settings = RunWizard(source, [&](TFormNewConversion &wizard) {
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("New Conversion Wizard"));
    // The category picker starts on the default category.
    EXPECT_EQ(wizard.CategoryEdit()->Text(), QStringLiteral("Converted"));
    SelectByText(wizard.CategoryBox(), QStringLiteral("Audio"));
    SelectByText(wizard.ProfileBox(), QStringLiteral("MP3 Audio"));
    // The save path is the source's path with the profile's extension: a.mp4 becomes a.mp3 in the
    // same folder.
    EXPECT_EQ(wizard.OutputEdit()->text(), QDir(QFileInfo(source).path()).filePath(QStringLiteral("a.mp3")));
    EXPECT_TRUE(wizard.EditProfileButton()->isEnabled());
    // An audio-only profile fills only the audio half of the destination panel.
    EXPECT_FALSE(wizard.DestInfo()->AudioValue(0).isEmpty());
    EXPECT_EQ(wizard.DestInfo()->VideoValue(0), QString());
    ASSERT_TRUE(Next(wizard));
    // The preview opens the source once the filters page shows; the wait gives it time to do so.
    EXPECT_TRUE(WaitUntil([&] { return wizard.Preview()->IsOpen(); }));
    Finish(wizard);
  });
  ASSERT_TRUE(settings);
  const auto stored = ReadBack(*settings);
  EXPECT_EQ(stored->GetSourceFile(), source);
  EXPECT_EQ(stored->GetTargetFile(), QDir(QFileInfo(source).path()).filePath(QStringLiteral("a.mp3")));
  EXPECT_EQ(stored->GetProfile(), QStringLiteral("MP3 Audio"));
  // Category 1 is the default category the wizard started on.
  EXPECT_EQ(stored->GetCategoryId(), 1);
  EXPECT_EQ(stored->GetSigFile(), QString());
  const TAVConvertOptions &options = *stored->GetConvertOptions();
  // The audio profile turns video off in the stored options.
  EXPECT_TRUE(options.GetVideoOptions()->GetVideoDisable());
  EXPECT_FALSE(options.GetAudioOptions()->GetEncoderAudioCodecName().isEmpty());
  // The thread count comes from the configuration that TestConfiguration set.
  EXPECT_EQ(options.GetThreadCount(), 3);
  // The recording time is left at the largest qint64 value.
  EXPECT_EQ(options.GetRecordingTime(), std::numeric_limits<qint64>::max());
  EXPECT_EQ(options.GetFilterOptions()->GetVideoFilters(), QString());
}

TEST(NewConversionWizard, VideoRunWithTwoWatermarksAndALogo) {
  TAnsweringMessages messages;
  const QString first = SignatureFile(QStringLiteral("first"));
  const QString second = SignatureFile(QStringLiteral("second"));
  // Handed out in order: the first invisible watermark gets first.sig and the second gets
  // second.sig.
  QStringList signatures{first, second};
  TFakeFilterDialogs filters;
  filters.OnExecute = [&](TAVFilter &filter) {
    // One handler serves both kinds: a watermark takes the next signature and a logo takes the
    // generated PNG. Any other filter is accepted unchanged.
    if (auto *mark = qobject_cast<TVideoWatermarkFilter *>(&filter))
      mark->SetSigFile(signatures.takeFirst());
    if (auto *logo = qobject_cast<TLogoFilter *>(&filter))
      logo->SetLogoFile(LogoFile());
    return true;
  };
  const QString source = SourceClip(QStringLiteral("v.mkv"));
  QString chain;
  const auto settings = RunWizard(source, [&](TFormNewConversion &wizard) {
    // A profile with codec option lines first; the one taken after going
    // back must not inherit them.
    SelectByText(wizard.CategoryBox(), QStringLiteral("IPhone"));
    SelectByText(wizard.ProfileBox(), QStringLiteral("IPhone MPEG4 Video"));
    ASSERT_TRUE(Next(wizard));
    // The first profile's codec options are in the wizard's options after Next.
    EXPECT_TRUE(wizard.Options().GetCodecOptions().contains(QStringLiteral("qmax=5")));
    wizard.back();
    // Going back to the first page closes the preview.
    EXPECT_FALSE(wizard.Preview()->IsOpen());
    SelectByText(wizard.ProfileBox(), QStringLiteral("IPhone H264 Video"));
    ASSERT_TRUE(Next(wizard));

    // Two invisible watermarks around one visible one. The logo file handed out above must later
    // appear in the chain.
    wizard.NewFilter(TFormNewConversion::TNewFilter::InvisibleWatermark);
    wizard.NewFilter(TFormNewConversion::TNewFilter::VisibleWatermark);
    wizard.NewFilter(TFormNewConversion::TNewFilter::InvisibleWatermark);
    EXPECT_EQ(wizard.FilterList()->count(), 3);
    chain = wizard.GetVideoFilters();
    // The preview runs the same chain the wizard will store.
    EXPECT_EQ(wizard.Preview()->VideoFilters(), chain);
    Finish(wizard);
  });
  ASSERT_TRUE(settings);
  EXPECT_EQ(messages.Errors(), QStringList());
  const auto stored = ReadBack(*settings);
  EXPECT_EQ(stored->GetProfile(), QStringLiteral("IPhone H264 Video"));
  // The H264 profile's extension turns v.mkv into v.mp4.
  EXPECT_EQ(stored->GetTargetFile(), QDir(QFileInfo(source).path()).filePath(QStringLiteral("v.mp4")));
  // The signature of the last invisible watermark names the task's.
  EXPECT_EQ(stored->GetSigFile(), second);
  const TAVConvertOptions &options = *stored->GetConvertOptions();
  EXPECT_EQ(options.GetFilterOptions()->GetVideoFilters(), chain);
  // Two watermark entries, in the order they were added, and no codec options left over from the
  // first profile.
  EXPECT_EQ(chain.count(QStringLiteral("watermark=")), 2);
  EXPECT_TRUE(chain.contains(QStringLiteral("logo.png")));
  EXPECT_LT(chain.indexOf(QStringLiteral("first.sig")), chain.indexOf(QStringLiteral("second.sig")));
  EXPECT_FALSE(options.GetCodecOptions().contains(QStringLiteral("qmax=5")));
  EXPECT_FALSE(options.GetVideoOptions()->GetVideoDisable());
  EXPECT_FALSE(options.GetVideoOptions()->GetEncoderVideoCodecName().isEmpty());
}

TEST(NewConversionWizard, PictureSequenceRunNamesTheFirstPicture) {
  TFakeFilterDialogs filters;
  const QString source = SourceClip(QStringLiteral("p.mkv"));
  const QString folder = TestDir(QStringLiteral("pictures"));
  const auto settings = RunWizard(source, [&](TFormNewConversion &wizard) {
    // The first category is the pictures', with its first profile.
    EXPECT_EQ(wizard.CategoryBox()->currentText(), QStringLiteral("Images"));
    EXPECT_EQ(wizard.ProfileBox()->currentText(), QStringLiteral("JPEG Sequence"));
    // The pictures profile cannot be edited from here.
    EXPECT_FALSE(wizard.EditProfileButton()->isEnabled());
    // a.avi is typed by hand, so it carries no profile suffix to swap. PNG Sequence therefore
    // replaces .avi with 1.png, as in the third ChangeFileExtension case below.
    wizard.OutputEdit()->setText(folder + QStringLiteral("/a.avi"));
    SelectByText(wizard.ProfileBox(), QStringLiteral("PNG Sequence"));
    EXPECT_EQ(wizard.OutputEdit()->text(), folder + QStringLiteral("/a1.png"));
    ASSERT_TRUE(Next(wizard));
    Finish(wizard);
  });
  ASSERT_TRUE(settings);
  const auto stored = ReadBack(*settings);
  EXPECT_EQ(stored->GetProfile(), QStringLiteral("PNG Sequence"));
  EXPECT_EQ(stored->GetTargetFile(), folder + QStringLiteral("/a1.png"));
  // The picture profile's own thread count wins over the configured one.
  EXPECT_EQ(stored->GetConvertOptions()->GetThreadCount(), 1);
}

TEST(NewConversionWizard, CancelOnEitherPageGivesNothing) {
  const QString source = SourceClip(QStringLiteral("c.mkv"));
  // Cancelled once on the source page and once after Next on the filters page. Both give null
  // settings and a closed preview.
  for (const bool onFilters : {false, true}) {
    SCOPED_TRACE(onFilters ? "filters page" : "first page");
    const auto settings = RunWizard(source, [&](TFormNewConversion &wizard) {
      if (onFilters) {
        ASSERT_TRUE(Next(wizard));
      }
      wizard.button(QWizard::CancelButton)->click();
      EXPECT_FALSE(wizard.Preview()->IsOpen());
    });
    EXPECT_FALSE(settings);
  }
}

TEST(NewConversionWizard, ProfileChangeSwapsTheExtensionItGave) {
  const struct {
    const char *Path, *Old, *New, *Expected;
  } cases[] = {
      {"/in/a1.jpg", "1.jpg", ".mp3", "/in/a.mp3"},  {"/in/a.mp4", ".mp4", "1.png", "/in/a1.png"},
      {"/in/a.avi", "1.jpg", "1.png", "/in/a1.png"}, {"/in/1.jpg", "1.jpg", ".mp3", "/in/1.mp3"},
      {"/in/a.avi", "", ".mp3", "/in/a.mp3"},
  };
  // When the path ends with the old suffix, it is swapped: a1.jpg becomes a.mp3. When it does not,
  // as with a.avi and 1.jpg, the extension from the last dot is replaced, giving a1.png. A name
  // that is the whole old suffix, 1.jpg, keeps its stem and becomes 1.mp3. An empty old suffix
  // just replaces the extension.
  for (const auto &c : cases)
    EXPECT_EQ(
        ChangeFileExtension(QString::fromUtf8(c.Path), QString::fromUtf8(c.Old), QString::fromUtf8(c.New)),
        QString::fromUtf8(c.Expected))
        << c.Path << " " << c.Old << " -> " << c.New;
}

TEST(NewConversionWizard, ReplacesTheExtensionFromTheLastDotOfTheName) {
  const struct {
    const char *Path, *Extension, *Expected;
  } cases[] = {
      {"/in/a.mp4", ".mp3", "/in/a.mp3"},   {"/in/a.avi", "1.jpg", "/in/a1.jpg"},
      {"/in/a", ".mp4", "/in/a.mp4"},       {"/in.d/a", ".mp4", "/in.d/a.mp4"},
      {"/in/a.b.c", ".mp4", "/in/a.b.mp4"}, {"/in/.hidden", ".mp4", "/in/.mp4"},
  };
  // Only the last dot of the file name counts, not one in the folder: /in.d/a has none and gets
  // the extension appended. a.b.c loses only .c, and .hidden is all extension, leaving /in/.mp4.
  for (const auto &c : cases)
    EXPECT_EQ(ReplaceFileExtension(QString::fromUtf8(c.Path), QString::fromUtf8(c.Extension)),
              QString::fromUtf8(c.Expected))
        << c.Path << " + " << c.Extension;
}

TEST(NewConversionWizard, FirstPageFollowsSourceProfileAndValidity) {
  TWizard w;
  TFormNewConversion &wizard = *w.Form;
  // Without a source nothing is valid; a profile of another extension leaves
  // an empty save path empty.
  EXPECT_FALSE(wizard.IsSourcePageValid());
  SelectByText(wizard.CategoryBox(), QStringLiteral("Audio"));
  // The Audio category's profile has another extension, and with no source the save path stays
  // empty.
  EXPECT_EQ(wizard.OutputEdit()->text(), QString());
  // A source named by the caller is probed too. The proposed save path is
  // beside it, under a free name, since the profile's extension is the
  // source's own.
  const QString source = SourceClip(QStringLiteral("s.mp4"));
  wizard.SetSourceFile(source);
  // The extension matches the source's, so the free-name rule gives s (1).mp4 instead of the
  // source's own path.
  EXPECT_EQ(wizard.OutputEdit()->text(), QFileInfo(source).path() + QStringLiteral("/s (1).mp4"));
  EXPECT_EQ(wizard.SourceInfo()->VideoValue(0), QStringLiteral("mpeg4"));
  EXPECT_TRUE(wizard.IsSourcePageValid());
  // A path of blanks only is not valid.
  wizard.OutputEdit()->setText(QStringLiteral("   "));
  EXPECT_FALSE(wizard.IsSourcePageValid());
  wizard.OutputEdit()->setText(QStringLiteral("/somewhere/x.mp4"));
  EXPECT_TRUE(wizard.IsSourcePageValid());
  // The buttons follow the files on disk by themselves.
  QFile::rename(source, source + QStringLiteral(".gone"));
  // The wizard notices the rename on its own. Each direction is allowed 3 s.
  EXPECT_TRUE(WaitUntil([&] { return !wizard.button(QWizard::NextButton)->isEnabled(); }, 3000));
  QFile::rename(source + QStringLiteral(".gone"), source);
  EXPECT_TRUE(WaitUntil([&] { return wizard.button(QWizard::NextButton)->isEnabled(); }, 3000));
}

// A path typed (or pasted) into the source field is taken as a browsed one:
// probed, the save path proposed, and refused at Next when it is no media.
TEST(NewConversionWizard, ATypedSourceIsProbedAndCheckedAtNext) {
  TWizard w;
  TFormNewConversion &wizard = *w.Form;
  SelectByText(wizard.CategoryBox(), QStringLiteral("Audio"));
  const QString good = SourceClip(QStringLiteral("typed.mkv"));
  wizard.SourceEdit()->setFocus();
  // Typed key by key, as a user would. The source is probed and the save path takes the profile's
  // extension.
  QTest::keyClicks(wizard.SourceEdit(), good);
  EXPECT_EQ(wizard.SourceFile(), good);
  EXPECT_EQ(wizard.SourceInfo()->VideoValue(1), QStringLiteral("160x90"));
  EXPECT_EQ(wizard.OutputEdit()->text(),
            ReplaceFileExtension(good, wizard.SelectedProfile()->GetExtension()));
  EXPECT_TRUE(wizard.IsSourcePageValid());

  wizard.SourceEdit()->setText(ExistingFile(QStringLiteral("typed-not-media.mp4")));
  // A non-media file clears the source information.
  EXPECT_EQ(wizard.SourceInfo()->VideoValue(1), QString());
  // Next is refused on the source page with one error. It succeeds once the good clip is typed
  // back.
  EXPECT_FALSE(Next(wizard));
  EXPECT_EQ(wizard.currentId(), TFormNewConversion::SourcePage);
  EXPECT_EQ(w.Messages.Errors(), QStringList{QStringLiteral("Invalid Video/Audio File")});
  wizard.SourceEdit()->setText(good);
  EXPECT_TRUE(Next(wizard));
}

// A proposal never names the source: "name (1).ext", or the first number
// not taken. The default category's folder is the configured output folder,
// whatever the store says.
TEST(NewConversionWizard, ProposesAFreeNameAndTheOutputFolderForTheDefaultCategory) {
  const QString source = SourceClip(QStringLiteral("free.mp4"));
  const QString folder = QFileInfo(source).path();
  // A name other than the source's is free and is returned unchanged.
  EXPECT_EQ(FreeOutputPath(folder + QStringLiteral("/free.mkv"), source),
            folder + QStringLiteral("/free.mkv"));
  // The source's own name gets (1). With free (1).mp4 on disk, the next proposal is (2).
  EXPECT_EQ(FreeOutputPath(source, source), folder + QStringLiteral("/free (1).mp4"));
  QFile taken(folder + QStringLiteral("/free (1).mp4"));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  EXPECT_EQ(FreeOutputPath(source, source), folder + QStringLiteral("/free (2).mp4"));

  TCategories categories;
  TWizard w;
  // Made with the task context, so the category picker is live. The Audio profile keeps .mp4, so
  // the proposal is the free name beside the source.
  TFormNewConversion wizard(w.Profiles, TestConfiguration(), &categories.Context);
  SelectByText(wizard.CategoryBox(), QStringLiteral("Audio"));
  wizard.SetSourceFile(source);
  EXPECT_EQ(wizard.OutputEdit()->text(), folder + QStringLiteral("/free (2).mp4"));
  wizard.CategoryEdit()->SetCategory(TPersistentManager::DefaultCategoryId, QStringLiteral("Converted"),
                                     QStringLiteral("/somewhere/else"));
  // Emits Changed by name, as the picker would after a choice. The output moves to the configured
  // output folder, not /somewhere/else, and loses the (2) because the name is free there.
  QMetaObject::invokeMethod(wizard.CategoryEdit(), "Changed");
  // Away from the source the name is free again.
  EXPECT_EQ(wizard.OutputEdit()->text(), TestConfiguration().GetOutputFolder() + QStringLiteral("/free.mp4"));
}

// The wizard starts on the category and profile of the last finished run;
// the first start, and a choice that is gone, start as before.
TEST(NewConversionWizard, RemembersTheLastCategoryAndProfile) {
  // The choices file does not exist yet, so the first wizard starts on the default category and
  // the first entries.
  const QString choices = TestDir(QStringLiteral("choices")) + QStringLiteral("/Wizard.ini");
  TCategories categories;
  const int films = categories.Store.AddCategory(QStringLiteral("Films"), QStringLiteral("/films"),
                                                 TPersistentManager::DefaultCategoryId);
  TAVProfileList profiles;
  CreateBuiltInProfiles(profiles);
  QString firstProfile;
  {
    TFormNewConversion first(profiles, TestConfiguration(), &categories.Context);
    first.RestoreChoices(choices);
    EXPECT_EQ(first.CategoryEdit()->CategoryId(), TPersistentManager::DefaultCategoryId);
    EXPECT_EQ(first.CategoryBox()->currentIndex(), 0);
    EXPECT_EQ(first.ProfileBox()->currentIndex(), 0);
    firstProfile = first.ProfileBox()->currentText();
    SelectByText(first.CategoryBox(), QStringLiteral("Audio"));
    SelectByText(first.ProfileBox(), QStringLiteral("MP3 Audio"));
    first.CategoryEdit()->SetCategory(films, QStringLiteral("Films"), QStringLiteral("/films"));
    // Saved while the form lives; the block then destroys it.
    first.SaveChoices(choices);
  }
  TFormNewConversion second(profiles, TestConfiguration(), &categories.Context);
  second.RestoreChoices(choices);
  // The saved category id and name come back, along with the category and profile boxes.
  EXPECT_EQ(second.CategoryEdit()->CategoryId(), films);
  EXPECT_EQ(second.CategoryEdit()->Text(), QStringLiteral("Films"));
  EXPECT_EQ(second.CategoryBox()->currentText(), QStringLiteral("Audio"));
  EXPECT_EQ(second.ProfileBox()->currentText(), QStringLiteral("MP3 Audio"));

  // With Films gone, the category falls back to the default while the profile choice survives.
  categories.Store.DeleteCategory(films);
  TFormNewConversion third(profiles, TestConfiguration(), &categories.Context);
  third.RestoreChoices(choices);
  EXPECT_EQ(third.CategoryEdit()->CategoryId(), TPersistentManager::DefaultCategoryId);
  EXPECT_EQ(third.ProfileBox()->currentText(), QStringLiteral("MP3 Audio"));
}

TEST(NewConversionWizard, BrowsedSourceIsProbedAndABadOneRefused) {
  TWizard w;
  TFormNewConversion &wizard = *w.Form;
  const QString good = SourceClip(QStringLiteral("good.mkv"));
  // The fake open dialog answers with the good clip and records the filter it was given.
  w.Dialogs.OpenAnswer = good;
  wizard.BrowseSource();
  EXPECT_EQ(wizard.SourceFile(), good);
  EXPECT_EQ(wizard.SourceInfo()->VideoValue(1), QStringLiteral("160x90"));
  EXPECT_FALSE(wizard.SourceInfo()->AudioValue(0).isEmpty());
  // The dialog starts on every media file; the entries after it name the
  // videos and sounds too.
  const QStringList entries = QtFileFilter(w.Dialogs.Filters.value(0)).split(QStringLiteral(";;"));
  ASSERT_EQ(entries.size(), 5);
  const std::pair<const char *, QStringList> expected[] = {
      {"All Media Files",
       {"*.mkv", "*.webm", "*.ts", "*.m2ts", "*.vob", "*.m4v", "*.3gp", "*.ogv", "*.mts", "*.flac", "*.m4a",
        "*.aac", "*.ogg", "*.opus", "*.wma", "*.ac3", "*.png", "*.mxf"}},
      {"Picture Files", {"*.bmp", "*.jpg", "*.gif", "*.tiff", "*.png"}},
      {"Audio Files", {"*.wav", "*.mp3", "*.flac", "*.m4a", "*.aac", "*.ogg", "*.opus", "*.wma", "*.ac3"}},
      {"Video Files",
       {"*.flv", "*.mp4", "*.webm", "*.ts", "*.m2ts", "*.vob", "*.m4v", "*.3gp", "*.ogv", "*.mts"}},
      {"All Files", {"*.*"}}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(entries[i].startsWith(QLatin1String(expected[i].first))) << entries[i].toStdString();
    // Takes the text after the last '(' without the closing ')'. The listed patterns must be among
    // them; others may be there too.
    const QString patterns = entries[i].section(QLatin1Char('('), -1).chopped(1);
    for (const QString &pattern : expected[i].second)
      EXPECT_TRUE(patterns.split(QLatin1Char(' ')).contains(pattern))
          << entries[i].toStdString() << " " << pattern.toStdString();
  }

  // A one-byte non-media file is refused with one error, and the good source stays chosen.
  w.Dialogs.OpenAnswer = ExistingFile(QStringLiteral("not-media.mp4"));
  wizard.BrowseSource();
  EXPECT_EQ(w.Messages.Errors(), QStringList{QStringLiteral("Invalid Video/Audio File")});
  EXPECT_EQ(wizard.SourceFile(), good);
}

TEST(NewConversionWizard, RefusesASavePathThatIsTheSourceItself) {
  const QString source = SourceClip(QStringLiteral("same.mp4"));
  const QString link = QDir(TestDir(QStringLiteral("links"))).filePath(QStringLiteral("hard.mp4"));
  // A POSIX hard link: another path to the same file, which the wizard must also recognise as the
  // source.
  ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()), 0);
  const struct {
    const char *Name;
    QString Output;
  } cases[] = {{"same path", source}, {"hard link", link}, {"with blanks", QStringLiteral(" ") + source}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh wizard for each case, so each case expects exactly one error.
    TWizard w;
    TFormNewConversion &wizard = *w.Form;
    SelectByText(wizard.CategoryBox(), QStringLiteral("Video"));
    wizard.SetSourceFile(source);
    wizard.OutputEdit()->setText(c.Output);
    EXPECT_FALSE(Next(wizard));
    EXPECT_EQ(wizard.currentId(), TFormNewConversion::SourcePage);
    ASSERT_EQ(w.Messages.Errors().size(), 1);
    // The error mentions the source.
    EXPECT_TRUE(w.Messages.Errors()[0].contains(QStringLiteral("source")));
  }
}

TEST(NewConversionWizard, FilterListDrivesThePreview) {
  TWizard w;
  TFakeFilterDialogs filters;
  int texts = 0;
  // Only text filters are accepted, numbered text1, text2 in creation order, with the installed
  // font.
  filters.OnExecute = [&](TAVFilter &filter) {
    auto *text = qobject_cast<TOverlayTextFilter *>(&filter);
    if (!text)
      return false; // cancelled
    text->SetText(QStringLiteral("text%1").arg(++texts));
    text->SetFontFile(FontFile());
    return true;
  };
  TFormNewConversion &wizard = *w.Form;
  wizard.SetSourceFile(SourceClip(QStringLiteral("f.mkv")));
  ASSERT_TRUE(Next(wizard));
  TFramePlayer &preview = *wizard.Preview();
  // The preview check starts checked. Edit and delete stay disabled while the list is empty.
  EXPECT_TRUE(wizard.PreviewCheck()->isChecked());
  EXPECT_FALSE(wizard.EditFilterButton()->isEnabled());
  EXPECT_FALSE(wizard.DeleteFilterButton()->isEnabled());

  // A cancelled dialog adds nothing.
  wizard.NewFilter(TFormNewConversion::TNewFilter::Subtitle);
  EXPECT_EQ(wizard.FilterList()->count(), 0);

  // Unchecked: the preview shows the pictures without the filters while
  // the list changes.
  wizard.NewFilter(TFormNewConversion::TNewFilter::OverlayText);
  EXPECT_EQ(preview.VideoFilters(), wizard.GetVideoFilters());
  wizard.PreviewCheck()->click();
  EXPECT_EQ(preview.VideoFilters(), QString());
  wizard.NewFilter(TFormNewConversion::TNewFilter::OverlayText);
  EXPECT_EQ(preview.VideoFilters(), QString());
  // Edit is enabled once the list holds filters.
  EXPECT_TRUE(wizard.EditFilterButton()->isEnabled());
  // Checking it applies the whole list at once.
  wizard.PreviewCheck()->click();
  EXPECT_EQ(preview.VideoFilters(), wizard.GetVideoFilters());
  EXPECT_TRUE(preview.VideoFilters().contains(QStringLiteral("text2")));

  // Editing and deleting refresh it.
  filters.OnEdit = [](TAVFilter &filter) {
    qobject_cast<TOverlayTextFilter *>(&filter)->SetText(QStringLiteral("edited"));
    return true;
  };
  wizard.FilterList()->setCurrentRow(0);
  wizard.EditFilterButton()->click();
  EXPECT_TRUE(preview.VideoFilters().contains(QStringLiteral("edited")));
  wizard.DeleteFilterButton()->click();
  EXPECT_EQ(wizard.FilterList()->count(), 1);
  EXPECT_EQ(preview.VideoFilters(), wizard.GetVideoFilters());
  EXPECT_FALSE(preview.VideoFilters().contains(QStringLiteral("edited")));
  EXPECT_EQ(w.Messages.Errors(), QStringList());
}

TEST(NewConversionWizard, APreviewThatCannotOpenTheSourceIsReportedAndTheWizardGoesOn) {
  TWizard w;
  TFormNewConversion &wizard = *w.Form;
  // A source that was media when it was chosen and is no more by Next.
  const QString junk = SourceClip(QStringLiteral("junk.mkv"));
  wizard.SetSourceFile(junk);
  {
    QFile file(junk);
    // Truncated to one byte after SetSourceFile has probed it, so the probe passed but the
    // preview's open fails.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("x");
  }
  wizard.OutputEdit()->setText(TestDir(QStringLiteral("junk-out")) + QStringLiteral("/junk.jpg"));
  // Next still reaches the filters page. The failed open is reported once with the library's
  // reason, and the preview stays closed.
  ASSERT_TRUE(Next(wizard));
  EXPECT_EQ(w.Messages.Errors(),
            QStringList{CanNotOpenText(junk, QStringLiteral("Invalid data found when processing input"))});
  EXPECT_FALSE(wizard.Preview()->IsOpen());
  // Finishing still works, and the dialog result is Accepted.
  Finish(wizard);
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

TEST(NewConversionWizard, ProfileEditorLeavesTheWizardOnALivingProfile) {
  TWizard w;
  TFormNewConversion &wizard = *w.Form;
  SelectByText(wizard.CategoryBox(), QStringLiteral("Mobile"));
  SelectByText(wizard.ProfileBox(), QStringLiteral("3GPP2"));
  // The editor deletes the profile the wizard opened it on.
  WhenModal([](QWidget *dialog) {
    auto *editor = qobject_cast<TFormEditProfile *>(dialog);
    ASSERT_TRUE(editor);
    // Runs inside the editor's exec(): the profile is deleted, then the editor is rejected.
    editor->DeleteProfile();
    editor->reject();
  });
  wizard.EditSelectedProfile();
  // The category stays. The deleted entry is gone, and the selection is a profile that is still in
  // the list.
  EXPECT_EQ(wizard.CategoryBox()->currentText(), QStringLiteral("Mobile"));
  EXPECT_EQ(wizard.ProfileBox()->findText(QStringLiteral("3GPP2")), -1);
  ASSERT_TRUE(wizard.SelectedProfile());
  EXPECT_GE(w.Profiles.IndexOf(wizard.SelectedProfile()), 0);

  // A profile it only changed is selected again, with its new name.
  WhenModal([](QWidget *dialog) {
    auto *editor = qobject_cast<TFormEditProfile *>(dialog);
    ASSERT_TRUE(editor);
    // The shown profile is taken as a custom audio profile and renamed before the editor is
    // rejected.
    qobject_cast<TAVCustomAudioProfile *>(editor->ShownProfile())->SetDescription(QStringLiteral("Renamed"));
    editor->reject();
  });
  wizard.EditSelectedProfile();
  EXPECT_EQ(wizard.ProfileBox()->currentText(), QStringLiteral("Renamed"));
}

TEST(CategoryExplorer, LoadsEveryLevelUnderItsParentInStoreOrder) {
  TCategories c;
  // A parent of -1 puts Films at the top level. Old and New are its children, and Silent is under
  // Old.
  const int films = c.Store.AddCategory(QStringLiteral("Films"), QStringLiteral("/films"), -1);
  const int old = c.Store.AddCategory(QStringLiteral("Old"), QStringLiteral("/films/old"), films);
  c.Store.AddCategory(QStringLiteral("Silent"), QStringLiteral("/films/old/silent"), old);
  c.Store.AddCategory(QStringLiteral("New"), QStringLiteral("/films/new"), films);

  // Mode 0 adds a Converting node before the categories; mode 3 does not.
  for (const int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    TFrameExplorer explorer(c.Context, mode);
    explorer.LoadTree();
    QStringList lines;
    const QAbstractItemModel &model = *explorer.Model();
    // Walks the model depth first, indenting two spaces per level, so the text shows both order
    // and nesting.
    const std::function<void(const QModelIndex &, int)> list = [&](const QModelIndex &parent, int depth) {
      for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        lines << QString(depth * 2, QLatin1Char(' ')) + index.data().toString();
        list(index, depth + 1);
      }
    };
    list(QModelIndex(), 0);
    // New was added after Silent yet comes after Old's whole subtree, because children are grouped
    // under their parent in store order.
    QStringList expected{"Converted", "Films", "  Old", "    Silent", "  New"};
    if (mode == 0)
      expected.prepend(QStringLiteral("Converting"));
    EXPECT_EQ(lines, expected);
    ASSERT_TRUE(explorer.DefaultCategory());
    EXPECT_EQ(explorer.DefaultCategory()->ID(), 1);
    EXPECT_EQ(explorer.ConvertingNode() != nullptr, mode == 0);
    // Loading again changes nothing.
    explorer.LoadTree();
    // A second load must not duplicate the top level: three rows in mode 0 (Converting, Converted
    // and Films), two otherwise.
    EXPECT_EQ(explorer.Model()->rowCount(), mode == 0 ? 3 : 2);
  }
}

TEST(CategoryExplorer, PickerOpensOnItsCategoryAndTakesAClickedOne) {
  TCategories c;
  const int films = c.Store.AddCategory(QStringLiteral("Films"), QStringLiteral("/films"), -1);
  const int old = c.Store.AddCategory(QStringLiteral("Old"), QStringLiteral("/films/old"), films);
  TWizard w;
  TFormNewConversion wizard(w.Profiles, TestConfiguration(), &c.Context);
  wizard.show();
  TVirtualTreeEdit &picker = *wizard.CategoryEdit();
  const QString source = SourceClip(QStringLiteral("k.mkv"));
  // The source sets the proposed name, which later moves with the category.
  wizard.SetSourceFile(source);
  const QString name = QFileInfo(wizard.OutputEdit()->text()).fileName();
  // The picker starts on category 1 at the configured output folder.
  EXPECT_EQ(picker.CategoryId(), 1);
  EXPECT_EQ(picker.CategoryPath(), TestConfiguration().GetOutputFolder());

  // Counts Changed signals from here on.
  QSignalSpy changes(&picker, &TVirtualTreeEdit::Changed);
  picker.DropButton()->click();
  ASSERT_TRUE(picker.IsDroppedDown());
  // Opening alone notifies once, and the wizard moves the output into the
  // (unchanged) category's folder.
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(picker.Text(), QStringLiteral("Converted"));
  EXPECT_EQ(wizard.OutputEdit()->text(), TestConfiguration().GetOutputFolder() + QStringLiteral("/") + name);
  TFrameExplorer &tree = *picker.Explorer();
  ASSERT_TRUE(tree.SelectedCategory());
  EXPECT_EQ(tree.SelectedCategory()->ID(), 1);
  // The picker's tree has no Converting node.
  EXPECT_FALSE(tree.ConvertingNode());

  // Escape closes without change.
  QTest::keyClick(tree.Tree(), Qt::Key_Escape);
  // Escape closes the picker without emitting Changed.
  EXPECT_FALSE(picker.IsDroppedDown());
  EXPECT_EQ(changes.count(), 1);

  picker.DropDown();
  // Each opening notifies, so a second drop-down makes two.
  EXPECT_EQ(changes.count(), 2);
  // Finds Old anywhere in the tree by exact match, keeping the first hit.
  const QModelIndex oldItem = tree.Model()
                                  ->match(tree.Model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Old"),
                                          1, Qt::MatchExactly | Qt::MatchRecursive)
                                  .value(0);
  ASSERT_TRUE(oldItem.isValid());
  // Scrolled into view so the click lands on the item's rectangle.
  tree.Tree()->scrollTo(oldItem);
  QTest::mouseClick(tree.Tree()->viewport(), Qt::LeftButton, {}, tree.Tree()->visualRect(oldItem).center());
  EXPECT_FALSE(picker.IsDroppedDown());
  // The click closes the picker and notifies once, and the output follows into /films/old.
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(picker.Text(), QStringLiteral("Old"));
  EXPECT_EQ(picker.CategoryId(), old);
  EXPECT_EQ(picker.CategoryPath(), QStringLiteral("/films/old"));
  EXPECT_EQ(wizard.OutputEdit()->text(), QStringLiteral("/films/old/") + name);

  // The next opening starts on the chosen category.
  picker.DropDown();
  EXPECT_EQ(tree.SelectedCategory()->ID(), old);
  // Return keeps the selected category and closes the picker.
  QTest::keyClick(tree.Tree(), Qt::Key_Return);
  EXPECT_FALSE(picker.IsDroppedDown());
  EXPECT_EQ(picker.CategoryId(), old);
}
