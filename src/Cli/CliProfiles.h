// The profile list as the main program has it (built-in profiles, then the
// user's Profiles.ini), and finding a profile by the description a user typed.
#pragma once

#include <QString>
#include <QStringList>

class TAVProfile;
class TAVProfileList;

// Fills an empty list: the built-in profiles, then the user profiles when the
// user's Profiles.ini exists.
void LoadProfileList(TAVProfileList &list);

// The profile whose Description equals the text; failing that, the only one
// that equals it ignoring case. The first in list order wins a tie (a user
// profile may repeat a built-in description). nullptr when none matches.
TAVProfile *FindProfile(const TAVProfileList &list, const QString &description);

// Up to `count` descriptions nearest to the text, nearest first: those that
// contain it (or that it contains) ignoring case, then by edit distance.
QStringList ClosestDescriptions(const TAVProfileList &list, const QString &text, int count = 5);
