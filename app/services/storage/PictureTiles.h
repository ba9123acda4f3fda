#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Pictures shown small under a message, decoded at the size they are shown.
//
// A JPEG decodes straight at a reduced size; a PNG (what image servers send)
// cannot: its reader inflates the whole picture and scales it after. So a
// tile, once made, is kept in the cache folder and read from there the next
// time the same picture is shown at the same size: a 200-pixel tile of a
// 2048-pixel picture then costs a small decode, not a full one, each time a
// bubble is made again (scrolling, reopening the chat).
//
// A kept tile belongs to one file state: the file's path, byte size and
// modification time are in its name, so a picture written again under the same
// path is decoded afresh. Thread-safe: the display decodes on the image
// loader's thread.
namespace PictureTiles
{

// The size `full` takes when scaled to cover `box` with its aspect kept (the
// part outside the box is cropped when shown); never larger than `full`.
// `full` itself when `box` is empty in both directions.
QSize coverSize(const QSize &full, const QSize &box);

// The picture at `path` scaled to cover `box`; a null image when the file is
// missing or does not decode (with the reader's words in `error`). Reads the
// kept tile when there is one for this state of the file, else decodes the
// file and keeps the tile (a failure to keep it only costs the next decode).
QImage load(const QString &path, const QSize &box, QString *error = nullptr);

// The decode without the kept tiles: at reduced size where the format allows
// it, else whole and then scaled.
QImage decode(const QString &path, const QSize &box, QString *error = nullptr);

// The folder the tiles are kept in (inside the application's cache folder).
QString folder();

// Removes every kept tile of `path` (the picture was deleted).
void forget(const QString &path);

} // namespace PictureTiles
