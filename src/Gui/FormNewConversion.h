// The new-conversion wizard behind ExecuteNewConversion (NewConversionWizard.h).
//
// First page: the source (browsed, probed), the category (which decides the
// output folder), the profile and the save path; the information panels
// show the source's streams and what the profile makes. Second page: the
// video filter list with a live preview through the same filter chain the
// conversion uses. The options are only a carrier: Next applies the profile
// to fresh options, Finish adds the filter text.
#pragma once

#include "AVConvertOptions.h"
#include "CFilters.h"

#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWizard>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class TAVProfile;
class TAVProfileList;
class TConversionSettings;
class TFramePlayer;
class TFrameVideoInfo;
class TTaskContext;
class TVirtualTreeEdit;
namespace Velarix {
class TAVConfiguration;
}

class TFormNewConversion : public QWizard {
  Q_OBJECT
public:
  enum TPage { SourcePage, FiltersPage };
  // The filters the new-filter menu makes, in its order.
  enum class TNewFilter { InvisibleWatermark, VisibleWatermark, StandardFilters, OverlayText, Subtitle };

  // context may be nullptr: the category picker then offers only the default
  // category. All three must outlive the wizard.
  TFormNewConversion(TAVProfileList &profiles, Velarix::TAVConfiguration &configuration,
                     TTaskContext *context, QWidget *parent = nullptr);
  ~TFormNewConversion() override;

  // The source field; an existing file is probed (its panels filled) and
  // puts the output beside it, under a free name when that would be the
  // source itself.
  void SetSourceFile(const QString &fileName);
  QString SourceFile() const;
  // The browse dialogs of the source (probed before it is taken) and of the
  // save path.
  void BrowseSource();
  void BrowseOutput();
  TAVProfile *SelectedProfile() const;
  // Opens the profile editor on the selected custom profile.
  void EditSelectedProfile();
  // Source exists, save path not blank, a profile selected.
  bool IsSourcePageValid() const;
  // Next: the source must be a media file ("Invalid Video/Audio File").
  bool CheckSource();
  // The folder the chosen category puts the output in.
  QString CategoryFolder() const;

  // The category and profile of the last finished wizard, kept in an INI
  // file: restored (when they still exist) before the source is set, saved
  // after Finish. Without a file the wizard starts on the default category
  // and the first profile.
  void RestoreChoices(const QString &fileName);
  void SaveChoices(const QString &fileName) const;

  // Makes a filter of that kind and shows its dialog; OK appends it.
  void NewFilter(TNewFilter kind);
  // Appends a filter made elsewhere, selects it and refreshes the preview.
  void AddFilter(std::unique_ptr<TAVFilter> filter);
  void EditFilter();
  void DeleteFilter();
  // The filter list as one chain text.
  QString GetVideoFilters() const;
  const std::vector<std::unique_ptr<TAVFilter>> &Filters() const { return FFilters; }

  // The result of a finished wizard.
  std::unique_ptr<TConversionSettings> BuildSettings() const;
  const TAVConvertOptions &Options() const { return *FOptions; }

  // Widgets, for tests and screenshots.
  QLineEdit *SourceEdit() const { return FSource; }
  QLineEdit *OutputEdit() const { return FOutput; }
  TVirtualTreeEdit *CategoryEdit() const { return FCategory; }
  QComboBox *CategoryBox() const { return FCategoryBox; }
  QComboBox *ProfileBox() const { return FProfileBox; }
  QToolButton *EditProfileButton() const { return FEditProfile; }
  TFrameVideoInfo *SourceInfo() const { return FSourceInfo; }
  TFrameVideoInfo *DestInfo() const { return FDestInfo; }
  QListWidget *FilterList() const { return FFilterList; }
  QPushButton *NewFilterButton() const { return FNewFilter; }
  QToolButton *EditFilterButton() const { return FEditFilter; }
  QToolButton *DeleteFilterButton() const { return FDeleteFilter; }
  QCheckBox *PreviewCheck() const { return FPreviewCheck; }
  TFramePlayer *Preview() const { return FPreview; }

  void done(int result) override;

private:
  class TSourcePage;
  class TFiltersPage;

  QWizardPage *BuildSourcePage();
  QWizardPage *BuildFiltersPage();
  void FillProfileBox();
  void ProfileChanged();
  void SourceChanged();
  void ProbeSource(const QString &source);
  // A save path the wizard proposes: path itself, or a free name when path
  // is the source. The next proposal starts from path again, not from the
  // free name, unless the user changed the field meanwhile.
  void ProposeOutput(const QString &path);
  QString OutputBase() const;
  void CategoryChanged();
  // Next: fresh options with the selected profile applied; false (with a
  // message) when the save path is the source itself or the profile is bad.
  bool ApplyProfile();
  void EnterFilters();
  void LeaveFilters();
  void FilterSelectionChanged();
  void RefreshPreview();

  TAVProfileList &FProfiles;
  Velarix::TAVConfiguration &FConfiguration;
  TTaskContext *FContext;
  std::unique_ptr<TAVConvertOptions> FOptions;
  QList<QPointer<TAVProfile>> FProfileRows; // the profile box's profiles, row by row
  std::vector<std::unique_ptr<TAVFilter>> FFilters;
  QTimer FValidity;
  QString FOutputExtension;             // the extension the last profile gave the save path
  QString FOutputBase, FOutputProposal; // the last proposal, before and after freeing
  bool FSourceIsMedia = false;          // the probe found a video or audio stream
  QSize FSourceSize;                    // the source's picture, for profiles keeping it
  double FSourceRate = 0;

  TSourcePage *FSourcePage = nullptr;
  QLineEdit *FSource = nullptr, *FOutput = nullptr;
  TVirtualTreeEdit *FCategory = nullptr;
  QComboBox *FCategoryBox = nullptr, *FProfileBox = nullptr;
  QToolButton *FEditProfile = nullptr;
  TFrameVideoInfo *FSourceInfo = nullptr, *FDestInfo = nullptr;
  QListWidget *FFilterList = nullptr;
  QPushButton *FNewFilter = nullptr;
  QToolButton *FEditFilter = nullptr, *FDeleteFilter = nullptr;
  QCheckBox *FPreviewCheck = nullptr;
  TFramePlayer *FPreview = nullptr;
};

// A proposed save path: path, unless it is source itself: then "name (1).ext" (or the first
// number whose file does not exist), so that a proposal never overwrites the
// source.
QString FreeOutputPath(const QString &path, const QString &source);
// "a.avi" with ".mp3" is "a.mp3", with "1.jpg" "a1.jpg": the name from its
// last dot on is replaced; a name without a dot gets the extension appended.
QString ReplaceFileExtension(const QString &path, const QString &extension);
// The save path after a profile change: a path that ends with the previous
// profile's extension loses all of it ("a1.jpg" from "1.jpg" becomes "a.mp3"
// with ".mp3"); any other path has its extension replaced.
QString ChangeFileExtension(const QString &path, const QString &oldExtension, const QString &newExtension);
