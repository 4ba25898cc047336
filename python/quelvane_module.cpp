// SPDX-License-Identifier: MIT
// The Python module `quelvane`: the C library on numpy arrays. Arrays whose strides the C API
// can take are passed as they are, without a copy; the interpreter lock is released while a
// picture is converted, widened or encoded.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "quelvane/quelvane.h"

namespace py = pybind11;

namespace {

// One context for the calls of one Python call: contexts are cheap and never shared.
struct Context {
  // Each bound function makes its own context, so the message that Check reads belongs to the call
  // just made.
  qv_context* ctx = qv_context_new();
  Context() {
    // When this throws, the destructor does not run, as the object was never built. pybind11 turns
    // std::bad_alloc into Python's MemoryError.
    if (ctx == nullptr) throw std::bad_alloc();
  }
  ~Context() { qv_context_free(ctx); }
  // The struct owns the context, so a copy would have both destructors free the same pointer.
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Raises the Python exception that fits the status, with the library's message: a file
  // error as OSError with the system's errno and `filename` (as the caller gave it), so that
  // Python makes it FileNotFoundError, PermissionError, ... as its own calls do.
  void Check(qv_status status, const py::object& filename = py::none()) const {
    if (status == QV_OK) return;
    const std::string message = qv_context_message(ctx);
    switch (status) {
      case QV_ERROR_NO_MEMORY: throw std::bad_alloc();
      case QV_ERROR_FILE: {
        const int number = qv_context_errno(ctx);
        const py::object error = number != 0 ? py::reinterpret_borrow<py::object>(PyExc_OSError)(number, message, filename)
                                             : py::reinterpret_borrow<py::object>(PyExc_OSError)(message);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw py::error_already_set();
      }
      default: throw py::value_error(message);
    }
  }
};

// Runs a library call without the interpreter lock, then raises what it reports.
template <typename Call>
void Released(const Context& c, Call call, const py::object& filename = py::none()) {
  qv_status status;
  {
    py::gil_scoped_release release;
    status = call(c.ctx);
  }
  c.Check(status, filename);
}

// `value` of the argument `argument` as the library takes it, a NUL-terminated string: a NUL
// inside would cut it short there ('victim\0.bmp' naming the file victim), so it is refused.
std::string Checked(std::string value, const char* argument) {
  if (value.find('\0') != std::string::npos) {
    throw py::value_error(std::string(argument) + " holds a NUL character, which no name may hold");
  }
  return value;
}

// A path as str, bytes or os.PathLike, in the file system's encoding.
std::string PathArgument(const py::object& path) {
  return Checked(py::module_::import("os").attr("fsencode")(path).cast<std::string>(), "path");
}

// Deleter for std::unique_ptr: the library's buffers come from malloc and must go back through
// qv_free, not through delete.
struct Freed {
  void operator()(void* data) const { qv_free(data); }
};

// The module's enums of the library's codes: Format, Dither and Layout. Made once when the
// module loads and kept for the interpreter's life.
struct Codes {
  py::handle format, dither, layout;
};
Codes& CodeEnums() {
  static Codes codes;
  return codes;
}

// An argument that names a code: a name or alias the library's `fromName` looks up, a member of
// the code's enum `kind`, or None for `fallback`. A plain number is refused: other libraries'
// constants (Pillow's Image.Dither.FLOYDSTEINBERG is 3, Quelvane's nearest) would pick another
// code without a word.
int32_t CodeOf(const py::object& value, qv_status (*fromName)(qv_context*, const char*, int32_t*),
               const char* argument, py::handle kind, int32_t fallback) {
  if (value.is_none()) return fallback;
  if (py::isinstance(value, kind)) return value.cast<int32_t>();
  const std::string kindName = py::str(kind.attr("__name__"));
  if (py::isinstance<py::int_>(value)) {
    const bool plain = PyLong_CheckExact(value.ptr()) != 0;
    throw py::type_error(std::string(argument) + " " +
                         (plain ? py::str(value).cast<std::string>() + " is a plain number"
                                : py::repr(value).cast<std::string>() + " is not a quelvane." + kindName) +
                         "; give a name or quelvane." + kindName +
                         " (Pillow's Image.Dither and Image.Quantize constants are other codes)");
  }
  if (!py::isinstance<py::str>(value)) {
    throw py::type_error(std::string(argument) + " must be a name or quelvane." + kindName + ", not " +
                         py::str(value.get_type().attr("__name__")).cast<std::string>());
  }
  Context c;
  int32_t code = 0;
  c.Check(fromName(c.ctx, Checked(value.cast<std::string>(), argument).c_str(), &code));
  return code;
}

int32_t FormatCode(const py::object& format) {
  return CodeOf(format, qv_format_from_name, "format", CodeEnums().format, QV_DEFAULT_LAYOUT);
}
int32_t DitherCode(const py::object& dither) {
  return CodeOf(dither, qv_dither_from_name, "dither", CodeEnums().dither, QV_DEFAULT_DITHER);
}
int32_t LayoutCode(const py::object& layout) {
  return CodeOf(layout, qv_layout_from_name, "layout", CodeEnums().layout, QV_DEFAULT_LAYOUT);
}

// An enum.IntEnum `name` of the codes 0..count-1, each member named after its code's name in
// capitals ('floyd-steinberg' FLOYD_STEINBERG).
py::object CodeEnum(const char* name, int32_t count, const char* (*nameOf)(int32_t)) {
  py::list members;
  for (int32_t code = 0; code < count; ++code) {
    std::string member = nameOf(code);
    for (char& ch : member) ch = ch == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    members.append(py::make_tuple(member, code));
  }
  return py::module_::import("enum").attr("IntEnum")(name, members, py::arg("module") = "quelvane");
}

// What numpy makes of an object that is no array: a list, a buffer, an object with the array
// interface. Integers that fit `T` are taken as T, so that a list of small numbers serves.
template <typename T>
py::array AsArray(const py::object& value, const char* what) {
  if (py::isinstance<py::array>(value)) return value.cast<py::array>();
  const py::module_ numpy = py::module_::import("numpy");
  py::array array = numpy.attr("asarray")(value);
  if (array.dtype().kind() == 'i' || array.dtype().kind() == 'u' || array.dtype().kind() == 'b') {
    if (array.size() != 0 && (numpy.attr("min")(array).cast<int64_t>() < 0 ||
                              numpy.attr("max")(array).cast<int64_t>() > std::numeric_limits<T>::max())) {
      throw py::value_error(std::string(what) + " holds values beyond 0.." + std::to_string(std::numeric_limits<T>::max()));
    }
    array = array.attr("astype")(py::dtype::of<T>());
  }
  return array;
}

// A picture as numpy holds it. A PIL image is taken as RGB, or RGBA when it has alpha (a band or
// a transparent colour), Pillow converting any other mode.
py::array PictureArray(const py::object& picture) {
  if (py::hasattr(picture, "getbands") && py::hasattr(picture, "convert") && py::hasattr(picture, "mode")) {
    const py::tuple bands = picture.attr("getbands")();
    bool alpha = picture.attr("info").contains("transparency");
    for (const py::handle band : bands) alpha = alpha || band.cast<std::string>() == "A" || band.cast<std::string>() == "a";
    const char* mode = alpha ? "RGBA" : "RGB";
    const py::object image = picture.attr("mode").cast<std::string>() == mode ? picture : picture.attr("convert")(mode);
    return py::module_::import("numpy").attr("asarray")(image);
  }
  return AsArray<uint8_t>(picture, "the picture");
}

// One of `names`, in the order of the codes they stand for, given as the argument `argument`.
int32_t Choice(const std::string& value, std::initializer_list<const char*> names, const char* what,
               const char* argument) {
  Checked(value, argument);
  int32_t code = 0;
  for (const char* name : names) {
    if (value == name) return code;
    ++code;
  }
  std::string allowed;
  for (const char* name : names) allowed += std::string(allowed.empty() ? "" : ", ") + name;
  throw py::value_error("'" + value + "' is not " + what + "; use " + allowed);
}

// The library checks the sizes it can hold in int32_t; a larger one is refused here, as given.
void CheckSides(py::ssize_t width, py::ssize_t height) {
  if (width > INT32_MAX || height > INT32_MAX) {
    throw py::value_error("size " + std::to_string(width) + " x " + std::to_string(height) +
                          " is beyond 2 GiB of pixels");
  }
}

// The library's channel order of `channels`, a name, or None for what the picture's last
// dimension holds: 3 bytes RGB, 4 RGBA.
int32_t ChannelsCode(const py::object& channels, const py::array& picture) {
  if (channels.is_none()) return picture.ndim() == 3 && picture.shape(2) == 4 ? QV_RGBA : QV_RGB;
  return Choice(channels.cast<std::string>(), {"rgb", "bgr", "rgba", "bgra", "rgbx", "bgrx", "argb"},
                "a channel order", "channels");
}

// A checked picture as the library reads it: the array that holds its memory, its first row in
// memory and the order of its channels, with QV_PIXELS_BOTTOM_UP when its rows run backwards.
struct Picture {
  py::array_t<uint8_t> array;
  const uint8_t* first;
  size_t stride;
  int32_t channels;
  int32_t width;
  int32_t height;
};

// A picture array of height x width x 3 or 4 bytes, taken as it is when its pixels and channels
// are packed within rows that run forward or backward, else copied into that form.
Picture PictureOf(const py::object& given, const py::object& channelsName) {
  const py::array picture = PictureArray(given);
  const int32_t channels = ChannelsCode(channelsName, picture);
  const py::ssize_t bytes = channels <= QV_BGR ? 3 : 4;
  if (picture.ndim() != 3 || picture.shape(2) != bytes) {
    throw py::value_error("the picture must be an array of height x width x " + std::to_string(bytes));
  }
  auto pixels = py::array_t<uint8_t>::ensure(picture);
  if (!pixels || !picture.dtype().is(py::dtype::of<uint8_t>())) {
    throw py::value_error("the picture must hold uint8 values");
  }
  const py::ssize_t row = bytes * pixels.shape(1);
  const py::ssize_t step = pixels.strides(0);
  if (pixels.strides(2) != 1 || pixels.strides(1) != bytes || (step < row && -step < row)) {
    pixels = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>::ensure(pixels);
  }
  CheckSides(pixels.shape(1), pixels.shape(0));
  Picture p{pixels, pixels.data(), static_cast<size_t>(pixels.strides(0)), channels,
            static_cast<int32_t>(pixels.shape(1)), static_cast<int32_t>(pixels.shape(0))};
  if (pixels.strides(0) < 0 && p.height > 0) {
    // Rows that run backwards are the picture bottom up from its last row.
    p.first = pixels.data() + (pixels.shape(0) - 1) * pixels.strides(0);
    p.stride = static_cast<size_t>(-pixels.strides(0));
    p.channels |= QV_PIXELS_BOTTOM_UP;
  }
  return p;
}

// A words array of height x width, taken as it is when its words are packed within rows that
// run forward, else copied.
py::array_t<uint16_t> WordsArray(const py::object& given) {
  const py::array words = AsArray<uint16_t>(given, "the words");
  if (words.ndim() != 2) throw py::value_error("the words must be an array of height x width");
  if (!words.dtype().is(py::dtype::of<uint16_t>())) throw py::value_error("the words must be uint16");
  auto view = py::array_t<uint16_t>::ensure(words);
  if (view.strides(1) != 2 || view.strides(0) < 2 * view.shape(1) || view.strides(0) % 2 != 0) {
    view = py::array_t<uint16_t, py::array::c_style>::ensure(view);
  }
  return view;
}

qv_words View(const py::array_t<uint16_t>& words, int32_t format) {
  CheckSides(words.shape(1), words.shape(0));
  return qv_words{const_cast<uint16_t*>(words.data()), static_cast<int32_t>(words.shape(1)),
                  static_cast<int32_t>(words.shape(0)), static_cast<size_t>(words.strides(0)), format};
}

// The caller's array that convert writes into: uint16, the picture's size, writable, its words
// packed within rows that run forward.
py::array_t<uint16_t> OutArray(const py::object& out, const Picture& p) {
  if (out.is_none()) return py::array_t<uint16_t>({p.array.shape(0), p.array.shape(1)});
  if (!py::isinstance<py::array>(out)) throw py::type_error("out must be a numpy array");
  const py::array given = out.cast<py::array>();
  if (!given.dtype().is(py::dtype::of<uint16_t>())) throw py::value_error("out must be uint16");
  if (given.ndim() != 2 || given.shape(0) != p.array.shape(0) || given.shape(1) != p.array.shape(1)) {
    throw py::value_error("out must be " + std::to_string(p.array.shape(0)) + " x " +
                          std::to_string(p.array.shape(1)) + ", the picture's height x width");
  }
  if (!given.writeable()) throw py::value_error("out is read-only");
  if (given.strides(1) != 2 || given.strides(0) < 2 * given.shape(1) || given.strides(0) % 2 != 0) {
    throw py::value_error("out's words must lie side by side in rows that run forward");
  }
  return py::reinterpret_borrow<py::array_t<uint16_t>>(given);
}

py::array_t<uint16_t> ConvertPicture(const py::object& rgb, const py::object& format,
                                     const py::object& dither, const py::object& channels, const py::object& outArg) {
  const Picture p = PictureOf(rgb, channels);
  const qv_mode mode{FormatCode(format), DitherCode(dither), 0};
  py::array_t<uint16_t> words = OutArray(outArg, p);
  const qv_words out = View(words, mode.format);
  Context c;
  Released(c, [&](qv_context* ctx) {
    return qv_convert(ctx, p.first, out.width, out.height, p.stride, p.channels, &mode, &out);
  });
  return words;
}

// A picture and how convert_layout and export_lvgl take it, checked.
struct LayoutCall {
  Picture picture;
  qv_layout_options options;
};

LayoutCall LayoutArguments(const py::object& picture, const py::object& layout, const py::object& dither,
                           const py::object& channels, const std::string& byteOrder, const py::object& keyColour,
                           uint32_t background) {
  Picture p = PictureOf(picture, channels);
  const bool keyed = !keyColour.is_none();
  const qv_layout_options options{LayoutCode(layout), DitherCode(dither),
                                  Choice(byteOrder, {"le", "be"}, "a byte order", "byte_order"), keyed ? 1 : 0,
                                  keyed ? keyColour.cast<uint32_t>() : 0, background};
  return {std::move(p), options};
}

// The bytes a library call hands back through (data, size), as a Python bytes object.
template <typename Call>
py::bytes BytesOf(Call call) {
  std::unique_ptr<uint8_t, Freed> owned;
  size_t size = 0;
  Context c;
  Released(c, [&](qv_context* ctx) {
    uint8_t* data = nullptr;
    const qv_status status = call(ctx, &data, &size);
    owned.reset(data);
    return status;
  });
  return py::bytes(reinterpret_cast<const char*>(owned.get()), size);
}

py::bytes ConvertLayout(const py::object& picture, const py::object& layout, const py::object& dither,
                        const py::object& channels, const std::string& byteOrder, const py::object& keyColour,
                        uint32_t background) {
  const LayoutCall a = LayoutArguments(picture, layout, dither, channels, byteOrder, keyColour, background);
  return BytesOf([&](qv_context* ctx, uint8_t** data, size_t* size) {
    const Picture& p = a.picture;
    return qv_convert_layout(ctx, p.first, p.width, p.height, p.stride, p.channels, &a.options, data, size);
  });
}

py::bytes ExportLvgl(const py::object& picture, const py::object& layout, const py::object& dither,
                     const py::object& channels, const std::string& byteOrder, int32_t version,
                     const std::string& form, const std::string& compress, const std::string& name,
                     const py::object& keyColour, uint32_t background) {
  const LayoutCall a = LayoutArguments(picture, layout, dither, channels, byteOrder, keyColour, background);
  const std::string checkedName = Checked(name, "name");
  const qv_lvgl_options lvgl{version, Choice(form, {"c", "bin"}, "an LVGL form", "form"),
                             Choice(compress, {"none", "rle", "lz4"}, "a compression", "compress"),
                             checkedName.c_str()};
  return BytesOf([&](qv_context* ctx, uint8_t** data, size_t* size) {
    const Picture& p = a.picture;
    return qv_export_lvgl(ctx, p.first, p.width, p.height, p.stride, p.channels, &a.options, &lvgl, data, size);
  });
}

py::array_t<uint8_t> Widen(const py::object& words, const py::object& format, const std::string& channels) {
  const py::array_t<uint16_t> view = WordsArray(words);
  const qv_words in = View(view, FormatCode(format));
  const int32_t order = Choice(channels, {"rgb", "bgr"}, "a channel order", "channels");
  py::array_t<uint8_t> pixels({view.shape(0), view.shape(1), py::ssize_t{3}});
  Context c;
  Released(c, [&](qv_context* ctx) {
    return qv_widen(ctx, &in, pixels.mutable_data(), static_cast<size_t>(pixels.strides(0)), order);
  });
  return pixels;
}

int32_t HeaderCode(const std::string& header) {
  return Choice(header, {"window", "compatible"}, "a BMP header", "header");
}

py::bytes EncodeBmp(const py::object& words, const py::object& format, const std::string& header) {
  const py::array_t<uint16_t> view = WordsArray(words);
  const qv_words in = View(view, FormatCode(format));
  const int32_t form = HeaderCode(header);
  Context c;
  uint8_t* data = nullptr;
  size_t size = 0;
  Released(c, [&](qv_context* ctx) { return qv_bmp_encode(ctx, &in, form, &data, &size); });
  const std::unique_ptr<uint8_t, Freed> owned(data);
  return py::bytes(reinterpret_cast<const char*>(data), size);
}

void SaveBmp(const py::object& path, const py::object& words, const py::object& format,
             const std::string& header) {
  const std::string file = PathArgument(path);
  const py::array_t<uint16_t> view = WordsArray(words);
  const qv_words in = View(view, FormatCode(format));
  const int32_t form = HeaderCode(header);
  Context c;
  Released(c, [&](qv_context* ctx) { return qv_bmp_save(ctx, file.c_str(), &in, form); }, path);
}

// (words, format name) of what the library read; the words array owns the library's buffer.
py::tuple WordsResult(qv_words& read) {
  std::unique_ptr<uint16_t, Freed> owned(read.words);
  // The unique_ptr still owns the buffer while the capsule is built, so a failure here frees it.
  // Ownership passes on only once the capsule exists, and from then on exactly one of them frees
  // the words.
  py::capsule release(owned.get(), [](void* data) { qv_free(data); });
  owned.release();
  // Naming the capsule as the array's base makes numpy use the buffer in place and keep the
  // capsule alive for as long as the array or a view of it lives.
  py::array_t<uint16_t> words({static_cast<py::ssize_t>(read.height), static_cast<py::ssize_t>(read.width)},
                              {static_cast<py::ssize_t>(read.stride), py::ssize_t{2}}, read.words, release);
  return py::make_tuple(words, qv_format_name(read.format));
}

py::tuple LoadBmp(const py::object& path) {
  const std::string file = PathArgument(path);
  Context c;
  qv_words read{};
  Released(c, [&](qv_context* ctx) { return qv_bmp_load(ctx, file.c_str(), &read, nullptr); }, path);
  return WordsResult(read);
}

// The contiguous bytes of any object with the buffer interface (bytes, bytearray, memoryview,
// mmap, a numpy array), held while the library reads them: a bytearray cannot be resized then.
struct HeldBytes {
  Py_buffer view{};
  explicit HeldBytes(const py::object& data) {
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  ~HeldBytes() { PyBuffer_Release(&view); }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
};

py::tuple DecodeBmp(const py::object& file) {
  const HeldBytes data(file);
  Context c;
  qv_words read{};
  const auto* bytes = static_cast<const uint8_t*>(data.view.buf);
  const auto size = static_cast<size_t>(data.view.len);
  Released(c, [&](qv_context* ctx) { return qv_bmp_decode(ctx, bytes, size, &read, nullptr); });
  return WordsResult(read);
}

// Bytes, or text as UTF-8, written as save_bmp writes its file.
void WriteFile(const py::object& path, const py::object& data) {
  const std::string file = PathArgument(path);
  const HeldBytes held(py::isinstance<py::str>(data) ? py::object(data.attr("encode")("utf-8")) : data);
  const auto* bytes = static_cast<const uint8_t*>(held.view.buf);
  const auto size = static_cast<size_t>(held.view.len);
  Context c;
  Released(c, [&](qv_context* ctx) { return qv_write_file(ctx, file.c_str(), bytes, size); }, path);
}

int32_t RowsCode(const std::string& rows) { return Choice(rows, {"top-down", "bottom-up"}, "a row order", "rows"); }
int32_t ByteOrderCode(const std::string& order) { return Choice(order, {"le", "be"}, "a byte order", "byte_order"); }

py::bytes ExportRaw(const py::object& words, const std::string& rows, const std::string& byteOrder) {
  const py::array_t<uint16_t> view = WordsArray(words);
  // The format does not change the raw words; any valid code serves the check.
  const qv_words in = View(view, QV_FORMAT_X1R5G5B5);
  const int32_t rowCode = RowsCode(rows);
  const int32_t orderCode = ByteOrderCode(byteOrder);
  Context c;
  uint8_t* data = nullptr;
  size_t size = 0;
  Released(c, [&](qv_context* ctx) { return qv_export_raw(ctx, &in, rowCode, orderCode, &data, &size); });
  const std::unique_ptr<uint8_t, Freed> owned(data);
  return py::bytes(reinterpret_cast<const char*>(data), size);
}

std::string ExportC(const py::object& words, const py::object& format, const std::string& name,
                    const py::object& dither, const std::string& rows, const std::string& byteOrder,
                    bool bytes) {
  const py::array_t<uint16_t> view = WordsArray(words);
  const qv_words in = View(view, FormatCode(format));
  const std::string array = Checked(name, "name");
  const qv_c_options options{array.c_str(), RowsCode(rows), ByteOrderCode(byteOrder), bytes ? 1 : 0,
                             DitherCode(dither)};
  Context c;
  char* text = nullptr;
  size_t size = 0;
  Released(c, [&](qv_context* ctx) { return qv_export_c(ctx, &in, &options, &text, &size); });
  const std::unique_ptr<char, Freed> owned(text);
  return std::string(text, size);
}

// Gives every function of `m` the text signature that inspect.signature reads ("name(...)\n--\n\n"
// before the docstring), made from the typed one pybind11 writes first, which it cannot read.
void AddTextSignatures(py::module_& m) {
  const py::module_ ast = py::module_::import("ast");
  for (const auto item : m.attr("__dict__").cast<py::dict>()) {
    if (!PyCFunction_Check(item.second.ptr())) continue;
    PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(item.second.ptr())->m_ml;
    const std::string doc = def->ml_doc != nullptr ? def->ml_doc : "";
    const size_t end = doc.find('\n');
    const py::object args =
        ast.attr("parse")("def " + doc.substr(0, end) + ": ...").attr("body")[py::int_(0)].attr("args");
    for (const char* kind : {"posonlyargs", "args", "kwonlyargs"}) {
      for (const py::handle arg : args.attr(kind)) arg.attr("annotation") = py::none();
    }
    const size_t text = end == std::string::npos ? doc.size() : doc.find_first_not_of('\n', end);
    const std::string signed_ = std::string(def->ml_name) + "(" + ast.attr("unparse")(args).cast<std::string>() +
                                ")\n--\n\n" + doc.substr(std::min(text, doc.size()));
    char* copy = strdup(signed_.c_str());
    if (copy == nullptr) throw std::bad_alloc();
    // pybind11 made the docstring with strdup and frees it with free.
    std::free(const_cast<char*>(def->ml_doc));
    def->ml_doc = copy;
  }
}

}  // namespace

PYBIND11_MODULE(_quelvane, m) {
  m.doc() =
      "True-colour pictures reduced to 16-bit pixel layouts with dithering, the 16-bit BMP file "
      "and the raw and C-array exports, on numpy arrays. Words equal those of the quelvane window "
      "and quelvane-cli.";
  m.attr("__version__") = qv_version();
  // Integer codes only through these, never plain numbers.
  const py::object formatEnum = CodeEnum("Format", qv_format_count(), qv_format_name);
  const py::object ditherEnum = CodeEnum("Dither", qv_dither_count(), qv_dither_name);
  const py::object layoutEnum = CodeEnum("Layout", qv_layout_count(), qv_layout_name);
  m.attr("Format") = formatEnum;
  m.attr("Dither") = ditherEnum;
  m.attr("Layout") = layoutEnum;
  // The module holds them for the interpreter's life.
  CodeEnums() = {formatEnum, ditherEnum, layoutEnum};
  // The defaults of every call, as the command line's.
  const char* const defaultLayout = qv_layout_name(QV_DEFAULT_LAYOUT);
  const char* const defaultDither = qv_dither_name(QV_DEFAULT_DITHER);
  m.attr("DEFAULT_LAYOUT") = defaultLayout;
  m.attr("DEFAULT_DITHER") = defaultDither;
  py::list formats, dithers;
  for (int32_t f = 0; f < qv_format_count(); ++f) formats.append(qv_format_name(f));
  for (int32_t d = 0; d < qv_dither_count(); ++d) dithers.append(qv_dither_name(d));
  m.attr("FORMATS") = py::tuple(formats);
  m.attr("DITHERS") = py::tuple(dithers);
  py::list layouts;
  for (int32_t l = 0; l < qv_layout_count(); ++l) layouts.append(qv_layout_name(l));
  m.attr("LAYOUTS") = py::tuple(layouts);
  py::list presets;
  for (int32_t i = 0; i < qv_preset_count(); ++i) {
    const qv_preset* p = qv_preset_at(i);
    py::dict preset;
    preset["name"] = p->name;
    preset["layout"] = qv_layout_name(p->layout);
    preset["byte_order"] = p->byte_order == QV_BIG_ENDIAN ? "be" : "le";
    preset["form"] = p->form;
    preset["lvgl"] = p->lvgl_version;
    preset["target"] = p->target;
    preset["call"] = p->call;
    presets.append(preset);
  }
  m.attr("PRESETS") = py::tuple(presets);
  m.def("export_lvgl", &ExportLvgl, py::arg("picture"), py::arg("layout") = defaultLayout,
        py::arg("dither") = defaultDither, py::arg("channels") = py::none(), py::arg("byte_order") = "le",
        py::arg("version") = 9, py::arg("form") = "c",
        py::arg("compress") = "none", py::arg("name") = "image", py::arg("key_colour") = py::none(),
        py::arg("background") = 0,
        "LVGL's image of a picture, as quelvane-cli --framework lvglN writes it: form 'c' (the "
        "descriptor `name` and its data) or 'bin' (the image file), compress 'rle' or 'lz4' for "
        "LVGL 9. The layout and byte order pick LVGL's colour format; PRESETS lists the lvgl "
        "presets' choices.");
  m.def("convert_layout", &ConvertLayout, py::arg("picture"), py::arg("layout") = defaultLayout,
        py::arg("dither") = defaultDither, py::arg("channels") = py::none(), py::arg("byte_order") = "le",
        py::arg("key_colour") = py::none(), py::arg("background") = 0,
        "The bytes a target takes of a height x width x 3 or 4 uint8 picture (channels as convert "
        "takes them) in any of LAYOUTS (names and aliases as quelvane-cli's "
        "-f takes them), top row first, as quelvane-cli's --emit raw writes them. Opaque layouts "
        "lay the picture over `background` (0xRRGGBB), the others keep its alpha; key_colour (0xRRGGBB) takes their pixels of "
        "alpha under half, and no other pixel takes its word.");

  m.def("convert", &ConvertPicture, py::arg("rgb"), py::arg("format") = defaultLayout,
        py::arg("dither") = defaultDither, py::arg("channels") = py::none(), py::kw_only(),
        py::arg("out") = py::none(),
        "Converts a height x width x 3 or 4 uint8 picture to a height x width uint16 array of "
        "words. channels: 'rgb', 'bgr', 'rgba', 'bgra' (unpremultiplied alpha, laid over black), "
        "'rgbx', 'bgrx', or 'argb' (Qt's Format_ARGB32 bytes); by default 'rgb' for 3 bytes a "
        "pixel, 'rgba' for 4. Rows may run backwards (picture[::-1]) without a copy. format and "
        "dither are names or aliases (any case), members of quelvane.Format and quelvane.Dither "
        "(never plain numbers), or None for the defaults; they default to quelvane-cli's X1R5G5B5 and none (earlier versions took R5G6B5 and ordered: "
        "name those to keep their words). The picture may be a numpy array, a PIL image (taken as RGB, "
        "or RGBA where it has alpha), a list or any object with the buffer or array interface; out= "
        "a writable height x width uint16 array to convert into, which is returned.");
  m.def("widen", &Widen, py::arg("words"), py::arg("format"), py::arg("channels") = "rgb",
        "The words widened back to a height x width x 3 uint8 picture by repeating their top bits.");
  m.def("save_bmp", &SaveBmp, py::arg("path"), py::arg("words"), py::arg("format"),
        py::arg("header") = "window",
        "Writes a 16-bit BMP file: the window's header, or 'compatible', the 40-byte header other "
        "readers take. An existing file is replaced only once the new one is complete.");
  m.def("write_file", &WriteFile, py::arg("path"), py::arg("data"),
        "Writes bytes (or text, as UTF-8) to a file as save_bmp does: an existing file is replaced "
        "only once the new one is complete, and a process killed meanwhile leaves nothing behind "
        "where the file system makes unnamed files.");
  m.def("load_bmp", &LoadBmp, py::arg("path"),
        "Reads a 16-bit BMP file of either header form: (words, format name).");
  m.def("encode_bmp", &EncodeBmp, py::arg("words"), py::arg("format"), py::arg("header") = "window",
        "The bytes of the 16-bit BMP file save_bmp writes.");
  m.def("decode_bmp", &DecodeBmp, py::arg("data"), "Reads 16-bit BMP bytes: (words, format name).");
  m.def("export_raw", &ExportRaw, py::arg("words"), py::arg("rows") = "top-down", py::arg("byte_order") = "le",
        "The words alone, two bytes each: rows 'top-down' or 'bottom-up', byte order 'le' or 'be'.");
  m.def("export_c", &ExportC, py::arg("words"), py::arg("format"), py::arg("name"), py::arg("dither") = defaultDither,
        py::arg("rows") = "top-down", py::arg("byte_order") = "le", py::arg("bytes") = false,
        "A C header that defines the words as the array `name`.");
  AddTextSignatures(m);
}
