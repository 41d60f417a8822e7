// The filters of the file dialogs that open media: the wizard's source and
// the player's Open. One list, so that both offer the same files.
#pragma once

#include <QString>
#include <QStringList>

// "All Media Files" first (the default entry: every extension below and the
// other containers the media libraries read), then "Picture Files", "Audio
// Files", "Video Files" and "All Files", in the "Description|*.a;*.b|..."
// form of IStandardDialogs.
QString MediaFileFilter();

// The extensions (without dot) of one entry, or of all media.
QStringList PictureExtensions();
QStringList AudioExtensions();
QStringList VideoExtensions();
QStringList AllMediaExtensions();
