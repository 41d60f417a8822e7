// Streams an object's properties to and from the stored XML shape of task
// settings and configuration files, driven by the Qt meta-object.
//
// Which properties: every Q_PROPERTY a class declares after QObject's own, in
// declaration order (base class first), except those declared STORED false.
// The element names are the property names; the object's element is its class
// name without namespace. Stored records must stay readable across versions,
// so the shape is fixed:
//
//   <data PropFormat="node"><TClass><Prop>value</Prop>...</TClass></data>
//
// Value kinds and when a property is left out:
//   integer, enumeration (identifier), set ("[a,b]"), Boolean ("1"/"0"),
//   character: left out when equal to the declared default; a property
//   without one is always written. A default is declared on the class with
//   Q_CLASSINFO("Default.<Property>", "<value as written>");
//   64-bit integer: left out when 0;
//   float/double: widened to double, up to 15 significant digits, point as
//   decimal separator (a float 0.1 is 0.100000001490116); left out when 0;
//   QDateTime: "yyyy-MM-dd", "hh:mm:ss.zzz" or both joined by "T"; left out
//   when invalid (the zero date-time);
//   string: left out when empty;
//   owned object (QObject pointer or gadget): its own properties by the same
//   rules; left out when that gives no element;
//   string list: <Count>n</Count> and an <lN> element for each non-empty line;
//   always written.
//
// Reading matches names without regard to case (first match wins) and accepts
// "node" and "attr" documents and a UTF-8 byte-order mark. A missing element
// gives the declared default (integer-like kinds; without a declared default
// the property keeps its value), 0 (floating point, date-time), an empty
// string, an empty list, or leaves the property (64-bit, owned object) as it
// is. A value that does not convert raises EConvertError naming the text and
// the property; text that is not well-formed XML raises EAVError. A document
// without the object's class element leaves the object unchanged.
#pragma once

#include <QByteArray>
#include <QString>

class QObject;
struct QMetaObject;

// Compact form, no line breaks: task settings in the store.
QString SaveObjectToText(const QObject &object);
void LoadObjectFromText(QObject &object, const QString &text);

// File form: UTF-8, one element per line, two spaces per level, CRLF line ends.
QByteArray SaveObjectToXml(const QObject &object, bool indented);
void LoadObjectFromXml(QObject &object, const QByteArray &xml);

// The file is replaced atomically; EAVError when it cannot be written or read.
void SaveObjectToFile(const QObject &object, const QString &fileName);
void LoadObjectFromFile(QObject &object, const QString &fileName);

// The floating-point text of the stored form: general format with up to 15
// significant digits and a point, whatever the regional settings.
QString XmlFloatText(double value);
