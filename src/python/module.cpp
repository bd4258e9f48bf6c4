// The native module of the Python package, bptsegment._core: one BptSegmenter per Native object,
// for NumPy arrays of the facade's byte codes. The package's Python layer checks and converts the
// user's arrays and names the errors; this side still refuses any array it cannot read safely.
// Both long calls run without the GIL, behind a lock of their own, so that other Python threads
// run meanwhile and several objects work at once; the progress listener takes the GIL back only
// to call the Python callback and to look for Ctrl-C. PreviewScale (python/previewscale.h) gives
// the package's preview its scaled copy and the way back, without the GIL as well.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/memory.h"
#include "common/progress.h"
#include "common/version.h"
#include "python/previewscale.h"
#include "segmenter/bptsegmenter.h"

namespace py = pybind11;

namespace {

// The largest extent the library takes (16-bit coordinates).
constexpr py::ssize_t MAX_EXTENT = 32767;
// The refusal of a call that needs the image, once close() or a failure has let it go.
constexpr const char* NO_IMAGE = "the segmenter holds no image: it was closed, or a failure released it";

// The exception classes of bptsegment._errors, looked up once when the module is imported.
struct ErrorClasses {
    py::object cancelled;
    py::object library;
    py::object notEnoughMemory;
    py::object presegmentation;
};

ErrorClasses& errorClasses() {
    static ErrorClasses* s_pClasses = new ErrorClasses();  // never destroyed: Python owns the classes
    return *s_pClasses;
}

[[noreturn]] void raise(const py::object& type, const std::string& message) {
    PyErr_SetString(type.ptr(), message.c_str());
    throw py::error_already_set();
}

bool isUint8(const py::array& array) { return array.dtype().is(py::dtype::of<std::uint8_t>()); }

bool isCContiguous(const py::array& array) { return (array.flags() & py::array::c_style) != 0; }

// Hands the library's progress to a Python callable (or to nobody) and turns a Ctrl-C into a
// cancel. Runs on the thread that called init, without the GIL; it takes the GIL at most once
// every CALL_INTERVAL (and for the first and the last fraction), so that a busy Python thread
// slows the pre-segmentation down little, and never on a thread other than the main one when
// there is no callback (only the main thread hears Ctrl-C). Every fraction, heard or not, goes to
// `latest`; once `cancelled` is set, every step stops the work, without the GIL.
class PythonListener : public ProgressListener {
public:
    static constexpr std::chrono::milliseconds CALL_INTERVAL{50};

    PythonListener(py::object callback, std::atomic<double>& latest, const std::atomic<bool>& cancelled,
                   bool mainThread)
        : m_callback(std::move(callback)), m_rLatest(latest), m_rCancelled(cancelled), m_bMainThread(mainThread) {}

    bool progress(double fraction) override {
        m_rLatest.store(fraction, std::memory_order_relaxed);
        if (m_rCancelled.load()) return false;
        if (m_callback.is_none() && !m_bMainThread) return true;
        const auto l_now = std::chrono::steady_clock::now();
        if (m_bCalled && fraction < 1.0 && l_now - m_lastCall < CALL_INTERVAL) return true;
        m_bCalled = true;
        m_lastCall = l_now;
        const py::gil_scoped_acquire l_gil;
        try {
            if (!m_callback.is_none()) {
                const py::object l_answer = m_callback(fraction);
                // False (or another false value) stops; None, what a callback without a return
                // statement gives, goes on. An answer without a truth value raises.
                if (!l_answer.is_none()) {
                    const int l_iTrue = PyObject_IsTrue(l_answer.ptr());
                    if (l_iTrue < 0) throw py::error_already_set();
                    if (l_iTrue == 0) return false;
                }
            }
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();  // Ctrl-C, on the main thread
        } catch (py::error_already_set& e) {
            m_error.emplace(std::move(e));
            return false;
        }
        return !m_rCancelled.load();
    }

    // The Python exception that stopped the work: the callback's own, or KeyboardInterrupt.
    std::optional<py::error_already_set>& error() { return m_error; }

private:
    py::object m_callback;
    std::atomic<double>& m_rLatest;
    const std::atomic<bool>& m_rCancelled;
    bool m_bMainThread;
    bool m_bCalled = false;
    std::chrono::steady_clock::time_point m_lastCall;
    std::optional<py::error_already_set> m_error;
};

// The name of a reason as the package's PresegmentationError.reason gives it.
const char* reasonName(PresegmentationError::Reason reason) {
    using Reason = PresegmentationError::Reason;
    switch (reason) {
        case Reason::Unreadable: return "unreadable";
        case Reason::Unwritable: return "unwritable";
        case Reason::NotAFile: return "not_a_file";
        case Reason::FormatVersion: return "format_version";
        case Reason::LibraryVersion: return "library_version";
        case Reason::Truncated: return "truncated";
        case Reason::Length: return "length";
        case Reason::Checksum: return "checksum";
        case Reason::ImageSize: return "image_size";
        case Reason::Pixels: return "pixels";
        case Reason::Tree: return "tree";
        case Reason::NoImage: return "no_image";
    }
    return "unknown";
}

// How a call without the GIL ended; raised once the GIL is back.
struct Outcome {
    enum Kind { Done, Cancelled, Refused, Unholdable, NoMemory, Unfit, Failed } kind = Done;
    std::string message;
    PresegmentationError::Reason reason = PresegmentationError::Reason::Unreadable;

    void raiseIfFailed() const {
        switch (kind) {
            case Done: return;
            case Cancelled: raise(errorClasses().cancelled, "init was cancelled by its progress callback");
            case Refused: raise(py::module_::import("builtins").attr("ValueError"), message);
            case Unholdable: raise(errorClasses().notEnoughMemory, message);
            case NoMemory: throw std::bad_alloc();
            case Unfit: {
                const py::object l_error = errorClasses().presegmentation(message, reasonName(reason));
                PyErr_SetObject(errorClasses().presegmentation.ptr(), l_error.ptr());
                throw py::error_already_set();
            }
            case Failed: raise(errorClasses().library, message);
        }
    }
};

// Runs work, catching what the library throws into an Outcome.
template <class Work>
Outcome attempt(const Work& work) {
    Outcome l_outcome;
    try {
        work();
    } catch (const CancelledError&) {
        l_outcome.kind = Outcome::Cancelled;
    } catch (const PresegmentationError& e) {
        l_outcome.kind = Outcome::Unfit;
        l_outcome.message = e.what();
        l_outcome.reason = e.reason();
    } catch (const NotEnoughMemoryError& e) {
        l_outcome.kind = Outcome::Unholdable;
        l_outcome.message = e.what();
    } catch (const std::bad_alloc&) {
        l_outcome.kind = Outcome::NoMemory;
    } catch (const std::exception& e) {
        l_outcome.kind = Outcome::Failed;
        l_outcome.message = e.what();
    }
    return l_outcome;
}

// One segmenter. The lock guards the facade object; it is only ever taken without the GIL, so
// that a thread waiting for it never holds up one that needs the GIL to go on. The progress
// callback runs while init holds it: a call on the same object from there is refused, since it
// would wait for itself.
class Native {
public:
    Native() = default;
    ~Native() { release(); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    // image: a C-contiguous (H, W, 3) uint8 array of RGB; progress: a callable or None.
    // presegmentation: None to pre-segment, or the path of a file that savePresegmentation wrote
    // for these pixels, read in place of the merging.
    void init(const py::array& image, const py::object& progress, const py::object& presegmentation) {
        refuseFromOwnCallback();
        checkImage(image);
        const py::ssize_t l_height = image.shape(0), l_width = image.shape(1);
        const auto* l_pRgb = static_cast<const unsigned char*>(image.data());
        const std::optional<std::string> l_path =
            presegmentation.is_none() ? std::nullopt : std::optional<std::string>(presegmentation.cast<std::string>());
        PythonListener l_listener(progress, m_latest, m_bCancelled, onMainThread());
        m_latest.store(0.0, std::memory_order_relaxed);
        Outcome l_outcome;
        {
            const py::gil_scoped_release l_noGil;
            const Turn l_turn(*this);
            // The old image goes before the new one is read, so that both are never held at once.
            m_pSegmenter.reset();
            m_bHolds = false;
            std::unique_ptr<BptSegmenter> l_pSegmenter;
            l_outcome = attempt([&] {
                if (m_bCancelled.load()) throw CancelledError();
                l_pSegmenter = std::make_unique<BptSegmenter>();
                if (m_iThreads > 0) l_pSegmenter->setThreads(m_iThreads);
                if (l_path)
                    l_pSegmenter->initFromPresegmentation(static_cast<int>(l_width), static_cast<int>(l_height), l_pRgb,
                                                          *l_path, &l_listener);
                else
                    l_pSegmenter->init(static_cast<int>(l_width), static_cast<int>(l_height), l_pRgb, &l_listener);
            });
            if (l_outcome.kind == Outcome::Done) {
                m_pSegmenter = std::move(l_pSegmenter);
                m_bHolds = true;
                m_iWidth = static_cast<int>(l_width);
                m_iHeight = static_cast<int>(l_height);
            } else {
                l_pSegmenter.reset();
                bpt::memory::returnFreeMemory();
            }
        }
        if (l_listener.error()) throw std::move(*l_listener.error());
        l_outcome.raiseIfFailed();
    }

    // markers: a C-contiguous (H, W) uint8 array of scribble codes. A failure of the library ends
    // the image, as in the JNI natives: what the work left behind is not used again.
    py::array_t<std::uint8_t> segment(const py::array& markers, bool refined) {
        refuseFromOwnCallback();
        if (!isUint8(markers) || markers.ndim() != 2 || !isCContiguous(markers))
            throw py::value_error("markers must be a C-contiguous (H, W) uint8 array");
        py::array_t<std::uint8_t> l_result({markers.shape(0), markers.shape(1)});
        const auto* l_pScribbles = static_cast<const unsigned char*>(markers.data());
        unsigned char* l_pResult = l_result.mutable_data();
        const py::ssize_t l_height = markers.shape(0), l_width = markers.shape(1);
        Outcome l_outcome;
        {
            const py::gil_scoped_release l_noGil;
            const Turn l_turn(*this);
            if (!m_pSegmenter) {
                l_outcome.kind = Outcome::Refused;
                l_outcome.message = NO_IMAGE;
            } else if (l_height != m_iHeight || l_width != m_iWidth) {
                l_outcome.kind = Outcome::Refused;
                l_outcome.message = "markers must have the image's height and width";
            } else {
                if (m_iThreads > 0) m_pSegmenter->setThreads(m_iThreads);
                l_outcome = attempt([&] {
                    m_pSegmenter->update(l_pScribbles, l_pResult,
                                         refined ? BptSegmenter::Mode::Refined : BptSegmenter::Mode::Exact);
                });
                if (l_outcome.kind != Outcome::Done) {
                    m_pSegmenter.reset();
                    m_bHolds = false;
                    bpt::memory::returnFreeMemory();
                }
            }
        }
        l_outcome.raiseIfFailed();
        return l_result;
    }

    // Writes the held image's pre-segmentation to path (atomically, as the library does).
    void save(const std::string& path) {
        refuseFromOwnCallback();
        Outcome l_outcome;
        {
            const py::gil_scoped_release l_noGil;
            const Turn l_turn(*this);
            if (!m_pSegmenter) {
                l_outcome.kind = Outcome::Refused;
                l_outcome.message = NO_IMAGE;
            } else {
                l_outcome = attempt([&] { m_pSegmenter->savePresegmentation(path); });
            }
        }
        l_outcome.raiseIfFailed();
    }

    // Raises what init with this file would raise for its fit, and otherwise returns.
    static void check(const py::array& image, const std::string& path) {
        checkImage(image);
        const int l_iHeight = static_cast<int>(image.shape(0)), l_iWidth = static_cast<int>(image.shape(1));
        const auto* l_pRgb = static_cast<const unsigned char*>(image.data());
        Outcome l_outcome;
        {
            const py::gil_scoped_release l_noGil;
            l_outcome = attempt([&] { BptSegmenter::checkPresegmentation(l_iWidth, l_iHeight, l_pRgb, path); });
        }
        l_outcome.raiseIfFailed();
    }

    // Frees the image and its working memory at once; waits for a call that is running.
    void close() {
        refuseFromOwnCallback();
        const py::gil_scoped_release l_noGil;
        release();
    }

    bool holdsImage() const { return m_bHolds.load(); }

    // 0 for the library's default.
    int threads() const { return m_iThreads.load(); }
    void setThreads(int threads) {
        if (threads < 1) throw py::value_error("threads must be at least 1");
        m_iThreads.store(threads);
    }

    double latestProgress() const { return m_latest.load(std::memory_order_relaxed); }

    // Stops a running init at its next progress step, and every later one before it starts;
    // takes no lock and needs no GIL, so another thread may call it while init runs.
    void cancel() { m_bCancelled.store(true); }

private:
    static bool onMainThread() {
        const py::object l_main = py::module_::import("threading").attr("main_thread")();
        return l_main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
    }

    static void checkImage(const py::array& image) {
        if (!isUint8(image) || image.ndim() != 3 || image.shape(2) != 3 || !isCContiguous(image))
            throw py::value_error("image must be a C-contiguous (H, W, 3) uint8 array");
        const py::ssize_t l_height = image.shape(0), l_width = image.shape(1);
        if (l_height < 1 || l_width < 1 || l_height > MAX_EXTENT || l_width > MAX_EXTENT)
            throw py::value_error("image must be 1 to 32767 pixels high and wide");
    }

    // The lock, held by the calling thread for one call.
    class Turn {
    public:
        explicit Turn(Native& native) : m_rNative(native), m_lock(native.m_mutex) {
            m_rNative.m_owner.store(std::this_thread::get_id());
        }
        ~Turn() { m_rNative.m_owner.store(std::thread::id()); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        Native& m_rNative;
        std::lock_guard<std::mutex> m_lock;
    };

    void refuseFromOwnCallback() const {
        if (m_owner.load() == std::this_thread::get_id())
            throw py::value_error("a segmenter cannot be used from its own progress callback");
    }

    void release() {
        const Turn l_turn(*this);
        if (!m_pSegmenter) return;
        m_pSegmenter.reset();
        m_bHolds = false;
        // The allocator would otherwise keep the freed pages for an init that may never come.
        bpt::memory::returnFreeMemory();
    }

    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{std::thread::id()};
    std::unique_ptr<BptSegmenter> m_pSegmenter;
    std::atomic<bool> m_bHolds{false};
    int m_iWidth = 0;
    int m_iHeight = 0;
    std::atomic<int> m_iThreads{0};
    std::atomic<double> m_latest{0.0};
    std::atomic<bool> m_bCancelled{false};
};

using bpt::PreviewScale;

// An array the caller passed to a PreviewScale method, checked for its type and shape.
const unsigned char* bytesOf(const py::array& array, std::initializer_list<py::ssize_t> shape, const char* name) {
    bool l_bFits = isUint8(array) && isCContiguous(array) && array.ndim() == static_cast<py::ssize_t>(shape.size());
    py::ssize_t l_iAxis = 0;
    for (const py::ssize_t l_iExtent : shape) l_bFits = l_bFits && array.shape(l_iAxis++) == l_iExtent;
    if (!l_bFits) throw py::value_error(std::string(name) + " must be a C-contiguous uint8 array of the scale's shape");
    return static_cast<const unsigned char*>(array.data());
}

py::object previewScaleOf(int width, int height, std::int64_t previewPixels) {
    if (width < 1 || height < 1 || width > MAX_EXTENT || height > MAX_EXTENT)
        throw py::value_error("the photo must be 1 to 32767 pixels high and wide");
    if (previewPixels < 1) throw py::value_error("the preview needs at least 1 pixel");
    std::optional<PreviewScale> l_scale = PreviewScale::of(width, height, previewPixels);
    if (!l_scale) return py::none();
    return py::cast(std::move(*l_scale));
}

py::array_t<std::uint8_t> scaleDown(const PreviewScale& scale, const py::array& image) {
    const unsigned char* l_pRgb = bytesOf(image, {scale.height(), scale.width(), 3}, "image");
    py::array_t<std::uint8_t> l_small(
        {py::ssize_t{scale.previewHeight()}, py::ssize_t{scale.previewWidth()}, py::ssize_t{3}});
    unsigned char* l_pSmall = l_small.mutable_data();
    const py::gil_scoped_release l_noGil;
    scale.scaleDown(l_pRgb, l_pSmall);
    return l_small;
}

py::array_t<std::uint8_t> scaleDownMarkers(const PreviewScale& scale, const py::array& markers) {
    const unsigned char* l_pMarkers = bytesOf(markers, {scale.height(), scale.width()}, "markers");
    py::array_t<std::uint8_t> l_small({py::ssize_t{scale.previewHeight()}, py::ssize_t{scale.previewWidth()}});
    unsigned char* l_pSmall = l_small.mutable_data();
    const py::gil_scoped_release l_noGil;
    scale.scaleDownScribbles(l_pMarkers, l_pSmall);
    return l_small;
}

// The photo's labels of the preview's: in the exact mode the copy's odd last row or column takes
// its neighbour's codes, then each box's code goes to its pixels; in the refined mode, when the
// copy's mask is decided, the pixels along the cut are decided by their own colours and every
// marked pixel keeps its marker.
py::array_t<std::uint8_t> photoLabels(const PreviewScale& scale, const py::array& smallLabels, const py::array& markers,
                                      bool refined, const py::array& smallImage, const py::array& image) {
    const unsigned char* l_pSmallLabels =
        bytesOf(smallLabels, {scale.previewHeight(), scale.previewWidth()}, "small_labels");
    const unsigned char* l_pMarkers = bytesOf(markers, {scale.height(), scale.width()}, "markers");
    const unsigned char* l_pSmallRgb =
        bytesOf(smallImage, {scale.previewHeight(), scale.previewWidth(), 3}, "small_image");
    const unsigned char* l_pRgb = bytesOf(image, {scale.height(), scale.width(), 3}, "image");
    py::array_t<std::uint8_t> l_labels({py::ssize_t{scale.height()}, py::ssize_t{scale.width()}});
    unsigned char* l_pLabels = l_labels.mutable_data();
    const py::gil_scoped_release l_noGil;
    std::vector<unsigned char> l_small(l_pSmallLabels,
                                       l_pSmallLabels + static_cast<std::size_t>(scale.previewWidth()) *
                                                            static_cast<std::size_t>(scale.previewHeight()));
    if (!refined) PreviewScale::fillOddEdges(l_small.data(), scale.previewWidth(), scale.previewHeight());
    scale.scaleUp(l_small.data(), l_pLabels);
    if (refined && l_small[0] != 0) {
        scale.decideAlongTheCut(l_pLabels, l_small.data(), l_pSmallRgb, l_pRgb);
        scale.keepScribbles(l_pLabels, l_pMarkers);
    }
    return l_labels;
}

}  // namespace

PYBIND11_MODULE(_core, module) {
    module.doc() = "The native side of bptsegment; use the package's Segmenter and segment instead.";
    const py::module_ l_errors = py::module_::import("bptsegment._errors");
    errorClasses().cancelled = l_errors.attr("Cancelled");
    errorClasses().library = l_errors.attr("LibraryError");
    errorClasses().notEnoughMemory = l_errors.attr("NotEnoughMemory");
    errorClasses().presegmentation = l_errors.attr("PresegmentationError");
    module.attr("LIBRARY_VERSION") = LibraryVersion();

    py::class_<Native>(module, "Native", "One segmenter of the library; bptsegment.Segmenter wraps it.")
        .def(py::init<>())
        .def("init", &Native::init, py::arg("image"), py::arg("progress"), py::arg("presegmentation") = py::none(),
             "Pre-segments a C-contiguous (H, W, 3) uint8 RGB array, or reads its pre-segmentation "
             "file when presegmentation names one; progress is a callable or None.")
        .def("save", &Native::save, py::arg("path"), "Writes the pre-segmentation file of the held image.")
        .def_static("check", &Native::check, py::arg("image"), py::arg("path"),
                    "Raises PresegmentationError when the file does not fit the image.")
        .def("segment", &Native::segment, py::arg("markers"), py::arg("refined"),
             "The (H, W) uint8 label array of C-contiguous uint8 markers.")
        .def("close", &Native::close, "Frees the image and its memory.")
        .def_property_readonly("holds_image", &Native::holdsImage, "Whether an image is held.")
        .def_property("threads", &Native::threads, &Native::setThreads,
                      "Threads of a call; 0 until set, for the library's default.")
        .def_property_readonly("latest_progress", &Native::latestProgress,
                               "The last fraction the library reported in init, readable while it runs.")
        .def("cancel", &Native::cancel,
             "Stops a running init at its next progress step (it raises Cancelled), and every later one.");

    py::class_<PreviewScale>(module, "PreviewScale",
                             "The boxes of a preview's scaled copy of a photo; bptsegment.Segmenter uses it.")
        .def_static("of", &previewScaleOf, py::arg("width"), py::arg("height"), py::arg("preview_pixels"),
                    "The scale of a copy of about preview_pixels pixels, or None when the photo gets no preview.")
        .def_static("default_pixels", &PreviewScale::defaultPixels, py::arg("width"), py::arg("height"),
                    "The preview target for a photo of that size when none is set.")
        .def_property_readonly("width", &PreviewScale::width)
        .def_property_readonly("height", &PreviewScale::height)
        .def_property_readonly("preview_width", &PreviewScale::previewWidth)
        .def_property_readonly("preview_height", &PreviewScale::previewHeight)
        .def("scale_down", &scaleDown, py::arg("image"), "The copy: each pixel the rounded mean of its box.")
        .def("scale_down_markers", &scaleDownMarkers, py::arg("markers"),
             "The copy's markers: the kind with more pixels in each box, 0 on a tie.")
        .def("photo_labels", &photoLabels, py::arg("small_labels"), py::arg("markers"), py::arg("refined"),
             py::arg("small_image"), py::arg("image"), "The photo's labels of the copy's.");
}
