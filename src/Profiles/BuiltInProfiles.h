// The profiles the application ships with, and the category names the wizard
// offers, in their fixed order.
#pragma once

class TAVProfileList;

// Sets the list's Categories and appends the 56 built-in profiles (object
// names pfVcd, pfDv, ...), in list order.
void CreateBuiltInProfiles(TAVProfileList &list);
