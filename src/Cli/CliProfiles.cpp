/*
 * Builds the profile list the main program uses and lets the command line find a profile by its
 * description: FindProfile looks for an exact or case-insensitive match, and ClosestDescriptions
 * ranks suggestions by containment and edit distance. The profiles command loads the list, checks
 * the category if one is given, and prints one tab-separated line per profile, numbered by list
 * position. LoadProfileList has to fill a list first; the other functions only read it.
 */
#include "CliProfiles.h"

#include "AVProfile.h"
#include "BuiltInProfiles.h"
#include "CliArguments.h"
#include "CliCommands.h"
#include "ProfileStore.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

// Levenshtein distance kept in a single row: row[j] holds the cost for the first i characters of a
// against the first j of b, and diagonal carries the previous row's row[j-1] before it is
// overwritten. Example: "mp4" against "mp3" gives 1, one substitution.
int EditDistance(const QString &a, const QString &b) {
  std::vector<int> row(b.size() + 1);
  for (qsizetype j = 0; j <= b.size(); ++j)
    row[j] = int(j);
  for (qsizetype i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = int(i);
    for (qsizetype j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A hand-edited Profiles.ini may put a tab into a name; it must not shift
// the columns scripts cut on.
QString Field(QString text) {
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return text;
}

const char ProfilesHelp[] = R"(Usage: velarix-cli profiles [--category NAME]

Lists the profiles a conversion can use, built-in profiles first, then the
user profiles of Profiles.ini, one line each:
  position<TAB>category<TAB>description<TAB>extension
position counts from 1 in list order. --category keeps the profiles of one
category (matched ignoring case). The description is what
"velarix-cli convert --profile" takes.

Exit codes: 0 listed, 1 unknown category, 2 wrong usage.
)";

} // namespace

// The built-in profiles are created before the user file is read, which puts them first in list
// order.
void LoadProfileList(TAVProfileList &list) {
  CreateBuiltInProfiles(list);
  const QString file = UserProfilesFile();
  if (QFileInfo::exists(file))
    LoadUserProfiles(list, file);
}

// The exact pass runs first, so an exact description wins even when another profile differs from
// it only in case.
TAVProfile *FindProfile(const TAVProfileList &list, const QString &description) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i)->GetDescription() == description)
      return list.Items(i);
  TAVProfile *found = nullptr;
  for (int i = 0; i < list.Count(); ++i) {
    TAVProfile *profile = list.Items(i);
    if (profile->GetDescription().compare(description, Qt::CaseInsensitive) != 0)
      continue;
    // Identical descriptions are not ambiguous, and the first one found is kept. Only two
    // different spellings that both match ignoring case, such as "HD" and "hd" for the text "Hd",
    // return nullptr.
    if (found && found->GetDescription() != profile->GetDescription())
      return nullptr; // two different spellings: ambiguous
    if (!found)
      found = profile;
  }
  return found;
}

QStringList ClosestDescriptions(const TAVProfileList &list, const QString &text, int count) {
  struct TCandidate {
    int Rank;
    int Distance;
    int Index;
    QString Description;
  };
  // Matching is done on trimmed lowercase text. A description that appears more than once is
  // scored only once, at its first position.
  const QString wanted = text.trimmed().toLower();
  std::vector<TCandidate> candidates;
  QStringList seen;
  for (int i = 0; i < list.Count(); ++i) {
    const QString description = list.Items(i)->GetDescription();
    if (description.isEmpty() || seen.contains(description))
      continue;
    seen << description;
    const QString lower = description.toLower();
    // An empty text matches nothing by containment, so every candidate falls to rank 1 and its
    // distance equals its description's length.
    const bool contains = !wanted.isEmpty() && (lower.contains(wanted) || wanted.contains(lower));
    candidates.push_back({contains ? 0 : 1, EditDistance(wanted, lower), i, description});
  }
  // The stable sort keeps list order among equal rank and distance. Example: for "mp4", "MP4 HD"
  // has rank 0 and comes before "MP3" at rank 1, even though "MP3" is only one edit away.
  std::stable_sort(candidates.begin(), candidates.end(), [](const TCandidate &a, const TCandidate &b) {
    return a.Rank != b.Rank ? a.Rank < b.Rank : a.Distance < b.Distance;
  });
  QStringList result;
  for (const TCandidate &candidate : candidates) {
    if (result.size() >= count)
      break;
    result << candidate.Description;
  }
  return result;
}

int CliProfiles(const QStringList &arguments, TCliIo &io) {
  if (TCliArguments::WantsHelp(arguments)) {
    io.Out << ProfilesHelp;
    return ceSuccess;
  }
  QString category;
  bool filtered = false;
  TCliArguments args(arguments);
  while (!args.AtEnd()) {
    const QString argument = args.Next();
    if (args.IsOption() && argument == QLatin1String("--category")) {
      category = args.Value();
      filtered = true;
    } else {
      throw ECliUsage(QStringLiteral("unexpected argument \"%1\"").arg(argument));
    }
  }

  TAVProfileList list;
  LoadProfileList(list);
  if (filtered) {
    // The category is accepted if it names one of the listed categories ignoring case, or if
    // ProfilesOfCategory finds profiles for it.
    bool known = false;
    for (const QString &name : list.Categories())
      known = known || name.compare(category, Qt::CaseInsensitive) == 0;
    if (!known && list.ProfilesOfCategory(category).isEmpty()) {
      io.Err << QStringLiteral("Unknown category \"%1\"; the categories are: %2")
                    .arg(category, list.Categories().join(QStringLiteral(", ")))
             << Qt::endl;
      return ceFailure;
    }
  }
  // The number is the position in the whole list, not among the printed lines, so a filtered
  // listing keeps the numbers of the full listing.
  for (int i = 0; i < list.Count(); ++i) {
    const TAVProfile *profile = list.Items(i);
    // An empty --category that passed the check above prints no line.
    if (filtered &&
        (category.isEmpty() || profile->GetCategory().compare(category, Qt::CaseInsensitive) != 0))
      continue;
    io.Out << (i + 1) << '\t' << Field(profile->GetCategory()) << '\t' << Field(profile->GetDescription())
           << '\t' << Field(profile->GetExtension()) << '\n';
  }
  io.Out.flush();
  return ceSuccess;
}
