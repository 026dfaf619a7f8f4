// The Python module ombrel: the library's boards for test scripts.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "ombrel/ombrel.h"

namespace py = pybind11;

namespace {

// ombrel.Error, made once with the module.
py::handle errorType;

// What a test or diagnosis found, with the report's results as a dict.
struct PyResult {
  bool passed;
  int status;
  py::object results;
};

py::list MismatchList(const std::vector<ombrel::Mismatch>& mismatches) {
  py::list list;
  for (const ombrel::Mismatch& m : mismatches)
    list.append(py::make_tuple(m.address, m.expected, m.found));
  return list;
}

void RaiseError(const ombrel::Error& error) {
  py::object instance = py::reinterpret_borrow<py::object>(errorType)(error.what());
  instance.attr("status") = error.status();
  instance.attr("message") = std::string(error.what());
  instance.attr("mismatches") = MismatchList(error.mismatches());
  PyErr_SetObject(errorType.ptr(), instance.ptr());
}

// A call on a closed or busy board could not be carried out, as a command
// that cannot.
constexpr int kClosedStatus = 1;
constexpr int kUsageStatus = 2;  // a refused argument, as the programs' usage status
constexpr const char* kInUse =
    "the board is in use by another call; a board runs one call at a time";

// The board of a script: the library's, with the callable a call was given.
class PyBoard {
 public:
  PyBoard(const std::string& port, const ombrel::SimulatedBoardOptions& sim) {
    py::gil_scoped_release free;
    board_.emplace(port, sim);
  }

  ombrel::Board& board() {
    if (!board_) throw ombrel::Error("the board is closed", kClosedStatus);
    return *board_;
  }

  void Close() {
    if (busy_) throw ombrel::Error(kInUse, kClosedStatus);
    py::gil_scoped_release free;
    board_.reset();
  }

  // Runs `call` with the interpreter free for other threads. The progress
  // line's looks go to `progress` (done, total) and are where Ctrl-C is
  // seen: its KeyboardInterrupt, as an exception of `progress`, ends the
  // call as an interrupt does and is raised again.
  template <class Call>
  auto Run(const py::object& progress, Call&& call) {
    ombrel::Board& target = board();
    // Checked and set with the interpreter held: a second thread's call on
    // this board is refused before it touches the first one's callback.
    if (busy_) throw ombrel::Error(kInUse, kClosedStatus);
    busy_ = true;
    target.SetProgress([&progress](std::string_view, uint64_t done, uint64_t total) {
      py::gil_scoped_acquire held;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (!progress.is_none()) progress(done, total);
    });
    struct Unset {
      ombrel::Board& board;
      bool& busy;
      ~Unset() {
        board.SetProgress(nullptr);
        busy = false;
      }
    } unset{target, busy_};
    py::gil_scoped_release free;
    return call(target);
  }

 private:
  std::optional<ombrel::Board> board_;
  bool busy_ = false;
};

py::object ResultsDict(const std::string& json) {
  return py::module_::import("json").attr("loads")(json);
}

PyResult ToPython(const ombrel::Result& result) {
  return {result.passed, result.status, ResultsDict(result.results.json)};
}

py::bytes Bytes(const std::vector<uint8_t>& words) {
  return py::bytes(reinterpret_cast<const char*>(words.data()), words.size());
}

std::vector<uint8_t> Words(const py::bytes& data) {
  const std::string text = data;
  return std::vector<uint8_t>(text.begin(), text.end());
}

// open("sim", sram=..., pnp=..., faults=[...], adapter=...); the options
// belong to "sim" alone.
PyBoard* Open(const std::string& port, const py::kwargs& options) {
  ombrel::SimulatedBoardOptions sim;
  for (const auto& [key, value] : options) {
    const std::string name = py::str(key);
    if (name == "sram") {
      sim.sram = value.is_none()
                     ? "none"
                     : py::str(py::module_::import("os").attr("fspath")(value)).cast<std::string>();
    } else if (name == "pnp") {
      // -1 is the library's "left out": a script's -1 is refused as any other
      // value that is no byte, in the library's words.
      sim.pnp = value.cast<int>();
      if (sim.pnp < 0) {
        throw ombrel::Error("the PnP byte " + std::to_string(sim.pnp) + " is not a byte (0-255)",
                            kUsageStatus);
      }
    } else if (name == "faults") {
      sim.faults = value.cast<std::vector<std::string>>();
    } else if (name == "adapter") {
      sim.adapter = value.cast<std::string>();
    } else {
      throw py::type_error("open() got an unexpected keyword argument '" + name + "'");
    }
  }
  return new PyBoard(port, sim);
}

}  // namespace

PYBIND11_MODULE(ombrel, module) {
  module.doc() = "Boards with an Ombrel interface module, for test scripts.";
  errorType = PyErr_NewExceptionWithDoc(
      "ombrel.Error", "A failed call: status and message, as the program's for the same failure.",
      nullptr, nullptr);
  module.attr("Error") = errorType;
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const ombrel::Error& error) {
      RaiseError(error);
    }
  });

  py::class_<ombrel::Module>(module, "Module")
      .def_readonly("pnp_byte", &ombrel::Module::pnpByte)
      .def_readonly("data_width", &ombrel::Module::dataWidth)
      .def_readonly("address_width", &ombrel::Module::addressWidth)
      .def_readonly("word_count", &ombrel::Module::wordCount)
      .def_readonly("last_address", &ombrel::Module::lastAddress)
      .def("__repr__", [](const ombrel::Module& m) {
        return "Module(pnp_byte=" + std::to_string(m.pnpByte) +
               ", data_width=" + std::to_string(m.dataWidth) +
               ", address_width=" + std::to_string(m.addressWidth) +
               ", word_count=" + std::to_string(m.wordCount) +
               ", last_address=" + std::to_string(m.lastAddress) + ")";
      });

  py::class_<PyResult>(module, "Result")
      .def_readonly("passed", &PyResult::passed)
      .def_readonly("status", &PyResult::status)
      .def_readonly("results", &PyResult::results)
      .def("__bool__", [](const PyResult& r) { return r.passed; })
      .def("__repr__", [](const PyResult& r) {
        return std::string("Result(passed=") + (r.passed ? "True" : "False") +
               ", status=" + std::to_string(r.status) + ")";
      });

  const py::arg_v noProgress = py::arg("progress") = py::none();
  py::class_<PyBoard>(module, "Board")
      .def_property_readonly("module", [](PyBoard& b) { return b.board().module(); })
      .def_property_readonly("port", [](PyBoard& b) { return b.board().port(); })
      .def(
          "test",
          [](PyBoard& b, bool slow, const py::object& progress) {
            return ToPython(
                b.Run(progress, [slow](ombrel::Board& board) { return board.Test(slow); }));
          },
          py::arg("slow") = false, noProgress)
      .def(
          "diagnose",
          [](PyBoard& b, const py::object& progress) {
            return ToPython(b.Run(progress, [](ombrel::Board& board) { return board.Diagnose(); }));
          },
          noProgress)
      .def("probe",
           [](PyBoard& b) {
             return b.Run(py::none(), [](ombrel::Board& board) { return board.Probe(); });
           })
      .def(
          "read",
          [](PyBoard& b, int64_t start, std::optional<int64_t> end,
             const py::object& progress) -> py::object {
            if (!end) {
              return py::int_(
                  b.Run(progress, [start](ombrel::Board& board) { return board.Read(start); }));
            }
            return Bytes(b.Run(
                progress, [start, end](ombrel::Board& board) { return board.Read(start, *end); }));
          },
          py::arg("start"), py::arg("end") = py::none(), noProgress)
      .def(
          "write",
          [](PyBoard& b, int64_t start, const py::object& value, bool verify,
             const py::object& progress) {
            if (py::isinstance<py::bytes>(value) || py::isinstance<py::bytearray>(value) ||
                py::isinstance<py::memoryview>(value)) {
              const std::vector<uint8_t> words = Words(py::bytes(value));
              b.Run(progress, [&](ombrel::Board& board) { board.Write(start, words, verify); });
              return;
            }
            const int word = value.cast<int>();
            b.Run(progress, [&](ombrel::Board& board) { board.Write(start, word, verify); });
          },
          py::arg("start"), py::arg("value"), py::arg("verify") = false, noProgress)
      .def(
          "fill",
          [](PyBoard& b, int64_t start, int64_t end, int value, bool verify,
             const py::object& progress) {
            b.Run(progress, [&](ombrel::Board& board) { board.Fill(start, end, value, verify); });
          },
          py::arg("start"), py::arg("end"), py::arg("value"), py::arg("verify") = false, noProgress)
      .def(
          "clear",
          [](PyBoard& b, std::optional<int64_t> start, std::optional<int64_t> end, bool verify,
             const py::object& progress) {
            if (start.has_value() != end.has_value()) {
              throw py::type_error("clear() takes both start and end, or neither");
            }
            b.Run(progress, [&](ombrel::Board& board) {
              if (start) {
                board.Clear(*start, *end, verify);
              } else {
                board.Clear(verify);
              }
            });
          },
          py::arg("start") = py::none(), py::arg("end") = py::none(), py::arg("verify") = false,
          noProgress)
      .def(
          "compare",
          [](PyBoard& b, int64_t start, const py::bytes& data, const py::object& progress) {
            const std::vector<uint8_t> words = Words(data);
            const std::vector<ombrel::Mismatch> mismatches =
                b.Run(progress, [&](ombrel::Board& board) { return board.Compare(start, words); });
            return MismatchList(mismatches);
          },
          py::arg("start"), py::arg("data"), noProgress)
      .def("close", &PyBoard::Close)
      .def(
          "__enter__", [](PyBoard& b) -> PyBoard& { return b; }, py::return_value_policy::reference)
      .def("__exit__", [](PyBoard& b, const py::object&, const py::object&, const py::object&) {
        b.Close();
        return false;
      });

  module.def("open", &Open, py::arg("port"), py::return_value_policy::take_ownership,
             "Opens the board on PORT (a --port form, or \"sim\" with sram=, pnp=, faults=, "
             "adapter=), takes its port's turn and identifies its module.");
}
