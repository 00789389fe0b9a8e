# kelvane's own targets beside pd-lib-builder's: the tests, the benchmark,
# the bundled clip, the demo and the package. Included by the Makefile after
# pd-lib-builder, whose variables ($(extension), $(cxx.flags), ...) it uses.

# --- tests -------------------------------------------------------------------

build.dir = build
core.cxxflags = -std=c++17 $(exact.math) -Wall -Wextra -Wshadow -Ikelvane \
	-DKELVANE_TEST_DATA='"$(CURDIR)/tests/data"'
core.headers = kelvane/depthmask.h $(wildcard kelvane/core/*.h)
core.test.sources = $(wildcard tests/core/*.cpp tests/core/internal/*.cpp)
core.test.headers = $(wildcard tests/core/*.h tests/core/internal/*.h) clip/scene.h \
	$(core.headers)

# The core and its tests are built as objects, a compile each, so that the
# kernels of the instruction sets build side by side: in a flavour, by a
# compiler and with flags of its own, shared by every program built alike.
#   $(call objects,flavour,sources)
objects = $(patsubst %.cpp,$(build.dir)/obj/$(1)/%.o,$(2))
define flavour.rules
$(build.dir)/obj/$(1)/%.o: %.cpp $(core.test.headers)
	@mkdir -p $$(@D)
	$(2) $(core.cxxflags) $(3) -c -o $$@ $$<
endef

# The core tests twice: as shipped, and with AddressSanitizer and
# UndefinedBehaviorSanitizer, float-to-integer overflow included, where the
# first report fails the run. Each runs on every instruction set this
# machine has (KELVANE_SIMD, read by the tests alone), the widest first.
sanitize.flags = -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
$(eval $(call flavour.rules,native,$(CXX),))
$(eval $(call flavour.rules,sanitized,$(CXX),$(sanitize.flags) -fno-omit-frame-pointer -g))
core-tests.flavour = native
core-tests-sanitized.flavour = sanitized
core-tests-sanitized.flags = $(sanitize.flags)
core.test.binaries = $(addprefix $(build.dir)/,core-tests core-tests-sanitized)
# This processor's instruction sets, by the flags Linux reports for it
# (AVX-512: the five of x86-64-v4).
host.flags := $(shell grep -m1 '^flags' /proc/cpuinfo 2>/dev/null)
avx512.flags = avx512f avx512bw avx512cd avx512dq avx512vl
host.sets = $(if $(word 5,$(filter $(avx512.flags),$(host.flags))),avx512) \
	$(if $(filter avx2,$(host.flags)),avx2) $(if $(filter avx,$(host.flags)),avx) \
	$(if $(filter sse4_1,$(host.flags)),sse4.1) sse2
.SECONDEXPANSION:
$(core.test.binaries): $(build.dir)/%: $$(call objects,$$($$*.flavour),$(core.test.sources) \
		$(core.sources))
	$(CXX) $($*.flags) -o $@ $^ -lgtest -lgtest_main -pthread

# The core tests on other processors: 32-bit x86 (run here, on its portable
# code and on each instruction set this machine has), 64-bit ARM and 32-bit
# ARM (run under qemu-user, the latter on its portable code and on NEON) and
# x86-64 with a long double that is a plain double, as on Apple Silicon.
# Each links a GoogleTest of its own, built from Debian's sources by the
# same compiler, and runs on the libraries of the cross compiler's own folder.
gtest.dir = /usr/src/googletest/googletest
cross.targets = i686 aarch64 armhf double64
i686.cxx = i686-linux-gnu-g++
i686.runner = /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib
i686.sets = $(host.sets) none
aarch64.cxx = aarch64-linux-gnu-g++
aarch64.runner = qemu-aarch64 -L /usr/aarch64-linux-gnu
armhf.cxx = arm-linux-gnueabihf-g++
# The tests' vectors of numbers would each have GCC note that passing
# their iterators changed in GCC 7.1, which only older builds care about.
armhf.flags = -Wno-psabi
armhf.runner = qemu-arm -cpu cortex-a15 -L /usr/arm-linux-gnueabihf
armhf.sets = neon none
double64.cxx = $(CXX)
double64.flags = -mlong-double-64
$(foreach t,$(cross.targets),$(eval $(call flavour.rules,$(t),$($(t).cxx),$($(t).flags) \
	-isystem $(gtest.dir)/include)))
cross.binaries = $(addprefix $(build.dir)/core-tests-,$(cross.targets))
$(build.dir)/gtest-%.o:
	@mkdir -p $(@D)
	$($*.cxx) -std=c++17 -O1 $($*.flags) -isystem $(gtest.dir)/include -I$(gtest.dir) \
		-c -o $@ $(gtest.dir)/src/gtest-all.cc
$(build.dir)/gtest-main-%.o:
	@mkdir -p $(@D)
	$($*.cxx) -std=c++17 -O1 $($*.flags) -isystem $(gtest.dir)/include -c -o $@ \
		$(gtest.dir)/src/gtest_main.cc
$(cross.binaries): $(build.dir)/core-tests-%: $$(call objects,$$*,$(core.test.sources) \
		$(core.sources)) $(build.dir)/gtest-%.o $(build.dir)/gtest-main-%.o
	$($*.cxx) $($*.flags) -o $@ $^ -pthread

# The exhaustive comparison with the x87 takes seconds; it runs once, in the
# build as shipped on its widest kernels (it tests no kernel).
exhaustive.test = --gtest_filter=-ExtendedAgainstX87.EveryRowAndColumnAtEveryDepth

# pd-lib-builder does not always see the headers; the objects depend on them.
kelvane/kelvane.o: kelvane/kelvane.h kelvane/depthmask.h
$(core.sources:.cpp=.o): $(core.headers)

# The test-only Gem object that feeds and reads frames in the host tests.
host.fixture = $(build.dir)/host/kvframe.$(extension)
$(host.fixture): tests/host/kvframe.cpp
	@mkdir -p $(@D)
	$(CXX) $(cxx.flags) $(cxx.ldflags) -o $@ $< $(cxx.ldlibs)

# Coverage-guided fuzzing of the core against the reference (clang's
# libFuzzer, with the same sanitizers). `make fuzz FUZZ_SECONDS=3600` for a
# long run; `make check` gives it a minute from the committed seeds. New
# inputs go to build/fuzz-corpus, findings to build/fuzz-*.
FUZZ_SECONDS ?= 600
FUZZ_CHECK_SECONDS = 60
fuzz.flags = -std=c++17 -O2 -g -ffp-contract=off -fsanitize=fuzzer $(sanitize.flags) -Ikelvane
$(build.dir)/depthmask-fuzz: tests/fuzz/depthmask_fuzz.cpp $(core.sources) $(core.test.headers)
	@mkdir -p $(@D)
	clang++ $(fuzz.flags) -o $@ tests/fuzz/depthmask_fuzz.cpp $(core.sources)

run-fuzz = mkdir -p $(build.dir)/fuzz-corpus && $(2) $(build.dir)/depthmask-fuzz -max_len=512 \
	-print_final_stats=1 -artifact_prefix=$(build.dir)/fuzz- -max_total_time=$(1) \
	$(build.dir)/fuzz-corpus tests/fuzz/seeds

.PHONY: check check-fresh check-build check-core check-cross check-host check-memcheck check-fuzz fuzz
fuzz: $(build.dir)/depthmask-fuzz
	$(call run-fuzz,$(FUZZ_SECONDS))

# A minute in all, shared by this machine's instruction sets.
check-fuzz: $(build.dir)/depthmask-fuzz
	$(foreach s,$(host.sets),$(call run-fuzz,$(shell \
		expr $(FUZZ_CHECK_SECONDS) / $(words $(host.sets))),KELVANE_SIMD=$(s)) &&) true

# Everything is built first, on every core; the tests then run one by one.
check.jobs = $(shell nproc 2>/dev/null || echo 2)
check.builds = all $(core.test.binaries) $(cross.binaries) $(host.fixture) $(build.dir)/kvclip \
	$(build.dir)/depthmask-fuzz $(platform.externals) $(platform.hosts) windows-external \
	windows-host
check:
	$(MAKE) --no-print-directory -j$(check.jobs) $(check.builds)
	$(MAKE) --no-print-directory check-fresh check-build check-core check-cross check-host check-patches check-package check-memcheck check-fuzz

# Not handed $(MAKE): make -n would run the recipe, and the check runs make -n.
check-fresh:
	@tests/check-fresh

check-build: $(lib.name).$(extension)
	@tests/check-build $(lib.name).$(extension) "$(MAKE)" $(build.dir)/core-tests

# $(call on-each-set,command,sets): the command once for each set.
on-each-set = $(foreach s,$(2),KELVANE_SIMD=$(s) $(1) $(if $(filter $(s),$(firstword $(2))),,$(exhaustive.test)) &&)
check-core: $(core.test.binaries)
	$(call on-each-set,$(build.dir)/core-tests,$(host.sets)) true
	$(call on-each-set,$(build.dir)/core-tests-sanitized $(exhaustive.test),$(host.sets)) true

check-cross: $(cross.binaries)
	$(foreach t,$(cross.targets),$(if $($(t).sets),$(call on-each-set,$($(t).runner) \
		$(build.dir)/core-tests-$(t),$($(t).sets)),$($(t).runner) $(build.dir)/core-tests-$(t) &&)) true

check-host: $(lib.name).$(extension) $(host.fixture)
	xvfb-run -a python3 tests/host/run.py --external . --fixture $(dir $(host.fixture))

# The external for each other processor that Linux Pd runs on, built by
# Debian's cross compilers and named as Pd 0.53 looks for it first
# (kelvane.l_<cpu>), so that one folder serves them all: Pd gives up on a
# folder at the first file that fails to load. Beside it, the test object
# for the host tests, and that processor's own Pd and Gem from Debian,
# unpacked by scripts/unpack-pd into build/<platform> (run through its own
# loader on i386, under qemu-user on ARM).
platforms = i386 armhf arm64
i386.cxx = $(i686.cxx)
arm64.cxx = aarch64-linux-gnu-g++
i386.extension = l_i386
armhf.extension = l_arm
arm64.extension = l_arm64
platform.external = $(build.dir)/$(1)/$(lib.name).$($(1).extension)
platform.fixture = $(build.dir)/$(1)/kvframe.$($(1).extension)
define platform.rules
$(call platform.external,$(1)): kelvane/kelvane.cpp $(core.sources) kelvane/kelvane.h $(core.headers)
	@mkdir -p $$(@D)
	$($(1).cxx) $$(cxx.flags) $$(cxx.ldflags) -o $$@ kelvane/kelvane.cpp $(core.sources) $$(cxx.ldlibs)
$(call platform.fixture,$(1)): tests/host/kvframe.cpp
	@mkdir -p $$(@D)
	$($(1).cxx) $$(cxx.flags) $$(cxx.ldflags) -o $$@ $$< $$(cxx.ldlibs)
$(build.dir)/$(1)/pd:
	scripts/unpack-pd $(1) $$(abspath $$(@D))
endef
$(foreach p,$(platforms),$(eval $(call platform.rules,$(p))))
platform.externals = $(foreach p,$(platforms),$(call platform.external,$(p)))
platform.hosts = $(foreach p,$(platforms),$(call platform.fixture,$(p)) $(build.dir)/$(p)/pd)

# Windows: Pd 0.53 and Gem 0.94 for 64-bit Windows, built once from their
# release sources in VENDOR_DIR by scripts/build-windows-pd into
# build/windows and run under wine. The external links straight against
# their DLLs, and the compiler's runtime statically, so that it needs only
# pd.dll, Gem.dll and Windows' own DLLs. Where the sources or wine are
# missing, one line says so and the rest runs without Windows.
VENDOR_DIR ?= ../shared/vendor
windows.dir = $(build.dir)/windows
windows.pd = $(windows.dir)/pd
windows.external = $(windows.dir)/$(lib.name).dll
windows.fixture = $(windows.dir)/kvframe.dll
windows.cxx = x86_64-w64-mingw32-g++-posix
windows.src = $(windows.dir)/src
windows.cxxflags = -DPD -std=c++17 $(exact.math) -Wall -Wextra -Wno-cast-function-type \
	-I$(windows.src)/pure-data-0.53-1/src -isystem $(windows.src)/Gem-0.94/src
windows.libs = -shared -static $(windows.dir)/pd-0.53/pd.dll $(windows.dir)/extra/Gem/Gem.dll
windows.missing = $(strip $(if $(wildcard $(VENDOR_DIR)/SHA256SUMS),,no $(VENDOR_DIR)) \
	$(if $(wildcard /usr/lib/wine/wine64),,no wine64) \
	$(if $(shell command -v $(windows.cxx)),,no $(windows.cxx)))
.PHONY: windows-external windows-host
ifeq ($(windows.missing),)
windows-external: $(windows.external)
windows-host: $(windows.fixture) $(windows.pd)
$(windows.pd):
	scripts/build-windows-pd $(VENDOR_DIR) $(abspath $(windows.dir))
$(windows.external): kelvane/kelvane.cpp $(core.sources) kelvane/kelvane.h $(core.headers) \
		| $(windows.pd)
	$(windows.cxx) $(windows.cxxflags) -o $@ kelvane/kelvane.cpp $(core.sources) $(windows.libs)
$(windows.fixture): tests/host/kvframe.cpp | $(windows.pd)
	$(windows.cxx) $(windows.cxxflags) -o $@ $< $(windows.libs)
else
windows-external:
	@echo "Windows: not built or tested here ($(windows.missing))"
windows-host:
	@:
endif

check-memcheck: $(lib.name).$(extension) $(host.fixture)
	xvfb-run -a python3 tests/host/memcheck.py --external . --fixture $(dir $(host.fixture))

# make clean keeps what is not this project's own build and takes long to
# make again: Pd and Gem built for Windows and the other platforms' Pds
# unpacked from Debian. make distclean removes those too.
kept.dirs = $(windows.dir) $(addprefix $(build.dir)/,$(platforms))
.PHONY: clean-tests
clean: clean-tests
clean-tests:
	rm -f $(platform.externals) $(foreach p,$(platforms),$(call platform.fixture,$(p))) \
		$(windows.external) $(windows.fixture)
	if [ -d $(build.dir) ]; then find $(build.dir) -mindepth 1 -maxdepth 1 \
		$(foreach d,$(kept.dirs),! -path $(d)) -exec rm -rf {} +; fi
# pd-lib-builder has a distclean of its own that removes nothing and says
# so; this one runs before it.
.PHONY: remove-build
distclean: remove-build
remove-build: clean
	rm -rf $(build.dir)


# --- benchmark -----------------------------------------------------------------

.PHONY: bench
bench.headers = bench/stage.h bench/before.h bench/opencv_regions.h clip/scene.h tests/core/reference.h $(core.headers)
# OpenCV's labelling, which the regions are compared with, in the bench alone.
opencv.flags = -I/usr/include/opencv4
opencv.libs = -lopencv_imgproc -lopencv_core
$(build.dir)/opencv_regions.o: bench/opencv_regions.cpp bench/opencv_regions.h
	@mkdir -p $(@D)
	$(CXX) -std=c++17 -O2 $(opencv.flags) -c -o $@ $<
$(build.dir)/bench: bench/bench.cpp $(call objects,native,$(core.sources)) $(bench.headers) \
		$(build.dir)/opencv_regions.o
	@mkdir -p $(@D)
	$(CXX) $(core.cxxflags) -o $@ bench/bench.cpp $(call objects,native,$(core.sources)) \
		$(build.dir)/opencv_regions.o $(opencv.libs) -lbenchmark -pthread

# Instruction counts on the ARM processors this machine lacks, under
# qemu-user with the counting plugin beside the project (../shared/tools),
# where it is there: 64-bit ARM as a Raspberry Pi 4, 32-bit ARM as a
# Cortex-A15 with NEON.
icount.dir = ../shared/tools/icount
icount.plugin = $(build.dir)/libicount.so
icount.targets = aarch64 armhf
aarch64.counter = qemu-aarch64 -cpu cortex-a72 -L /usr/aarch64-linux-gnu
armhf.counter = $(armhf.runner)
icount.programs = $(addprefix $(build.dir)/instruction-counts-,$(icount.targets))
$(icount.plugin): $(icount.dir)/icount.c
	@mkdir -p $(@D)
	$(icount.dir)/build $@
$(icount.programs): $(build.dir)/instruction-counts-%: bench/instruction_counts.cpp $(core.sources) \
		$(bench.headers)
	@mkdir -p $(@D)
	$($*.cxx) $(core.cxxflags) -o $@ bench/instruction_counts.cpp $(core.sources)

# make bench BEFORE=<revision>: also this revision's passes, with every
# addition off, against that revision's, in turn on the same frames, and
# whether their bytes agree. Its core comes from git, built apart with its
# namespace renamed so that both link into one program; the revision,
# quoted for the shell, is resolved to its commit before it names anything.
ifneq ($(BEFORE),)
before.quoted = '$(subst ','\'',$(BEFORE))'
before.commit := $(shell git rev-parse --verify --quiet --short $(before.quoted)'^{commit}')
ifeq ($(before.commit),)
$(error BEFORE=$(BEFORE) is not a commit of this repository)
endif
before.dir = $(build.dir)/before/$(before.commit)
before.flags = -I$(before.dir)/kelvane -Ddepthmask=depthmask_before $(core.cxxflags)
before.program = $(before.dir)/against-before
$(before.program): bench/against_before.cpp bench/before.cpp bench/before.h \
		$(call objects,native,$(core.sources)) $(bench.headers)
	rm -rf $(before.dir) && mkdir -p $(before.dir)/obj
	git archive $(before.commit) kelvane | tar -x -C $(before.dir)
	for f in $(before.dir)/kelvane/depthmask.cpp $(before.dir)/kelvane/core/*.cpp \
			bench/before.cpp; do \
		$(CXX) $(before.flags) -c -o $(before.dir)/obj/$$(basename $$f .cpp).o $$f || exit 1; \
	done
	$(CXX) $(core.cxxflags) -o $@ bench/against_before.cpp $(before.dir)/obj/*.o \
		$(call objects,native,$(core.sources))
# And through Gem, that revision's external, built alike.
# (A folder apart: the recipe above starts its own afresh.)
before.gem.dir = $(build.dir)/gem-before
before.external = $(before.gem.dir)/$(before.commit)/$(lib.name).$(extension)
$(before.external):
	rm -rf $(before.gem.dir) && mkdir -p $(@D) $(before.gem.dir)/src
	git archive $(before.commit) kelvane | tar -x -C $(before.gem.dir)/src
	cd $(before.gem.dir)/src && $(CXX) $(cxx.flags) $(cxx.ldflags) -o $(abspath $@) \
		kelvane/kelvane.cpp kelvane/depthmask.cpp kelvane/core/*.cpp $(cxx.ldlibs)
endif

comma := ,
space := $(subst ,, )
# Through Gem's render message in real Pd: an external for each instruction
# set this processor has, each made to take that set's kernels.
gem.bench.externals = $(foreach s,$(host.sets),$(build.dir)/gem-bench/$(s)/$(lib.name).$(extension))
$(build.dir)/gem-bench/%/$(lib.name).$(extension): $(class.sources) $(core.sources) \
		$(core.headers) kelvane/kelvane.h
	@mkdir -p $(@D)
	$(CXX) $(cxx.flags) -DKELVANE_SET='"$*"' $(cxx.ldflags) -o $@ $(class.sources) \
		$(core.sources) $(cxx.ldlibs)

bench: $(build.dir)/bench $(if $(wildcard $(icount.dir)/icount.c),$(icount.plugin) $(icount.programs)) \
		$(before.program) $(gem.bench.externals) $(before.external) $(host.fixture)
	$(build.dir)/bench $(BENCH_ARGS)
	xvfb-run -a python3 bench/gem_render.py --fixture $(dir $(host.fixture)) --externals \
		$(subst $(space),$(comma),$(strip $(dir $(gem.bench.externals) $(before.external))))
	$(if $(wildcard $(icount.dir)/icount.c),bench/instruction-counts $(icount.plugin) \
		$(foreach t,$(icount.targets),$(t) "$($(t).counter)" $(build.dir)/instruction-counts-$(t)),\
		@echo "ARM instruction counts: $(icount.dir) is not here")
	$(if $(BEFORE),$(before.program))


# --- the bundled clip, the demo and the package --------------------------------

clip.frames = 60
clip.size = 640 480
clip.dir = kelvane-clip
$(build.dir)/kvclip: clip/kvclip.cpp clip/scene.h $(call objects,native,$(core.sources))
	@mkdir -p $(@D)
	$(CXX) $(core.cxxflags) -Iclip -o $@ clip/kvclip.cpp $(call objects,native,$(core.sources)) \
		-lpng

$(clip.dir)/depth-0.png: $(build.dir)/kvclip
	@mkdir -p $(clip.dir)
	$(build.dir)/kvclip make $(clip.dir) $(clip.frames) $(clip.size)

# The same room seen from 2 m up, through a camera tilted down by 20 degrees.
room.frames = 20
room.camera = 20 2000
$(clip.dir)/room-0.png: $(build.dir)/kvclip
	@mkdir -p $(clip.dir)
	$(build.dir)/kvclip room $(clip.dir) $(room.frames) $(clip.size) $(room.camera)

.PHONY: clip demo deken check-patches check-package
clip: $(clip.dir)/depth-0.png $(clip.dir)/room-0.png
all: clip

# make demo: the clip through several settings, headless; GUI=1 opens the
# interactive help patch instead (needs a display and Pd's GUI).
demo:
	$(MAKE) --no-print-directory all $(build.dir)/kvclip
ifeq ($(GUI),1)
	pd -path . -open kelvane-help.pd
else
	xvfb-run -a python3 demo/run-demo.py --external . --clip $(clip.dir) --kvclip $(build.dir)/kvclip --out $(build.dir)/demo
endif

# make deken: the installed library folder as one deken package in
# build/deken, with a binary for every platform built here: this machine's
# as kelvane.l_<cpu> (a .pd_linux would hide the others), the other Linux
# processors', and Windows' where its Pd and Gem can be built.
# The packaged binaries keep only what Pd links against (kelvane_setup and
# the symbols of the dynamic table); `make install` strips alike.
package.stripflags = --strip-unneeded
windows.strip = x86_64-w64-mingw32-strip
version = $(shell sed -n 's/.*VERSION \([^;]*\);/\1/p' $(lib.name)-meta.pd)
deken.stage = $(build.dir)/deken-stage
host.cpu = $(patsubst x86_64,amd64,$(patsubst i%86,i386,$(patsubst aarch64,arm64,$(shell uname -m))))
deken: all $(platform.externals) windows-external
	rm -rf $(deken.stage) $(build.dir)/deken
	$(MAKE) --no-print-directory install DESTDIR= objectsdir=$(abspath $(deken.stage))
	mv $(deken.stage)/$(lib.name)/$(lib.name).$(extension) \
		$(deken.stage)/$(lib.name)/$(lib.name).l_$(host.cpu)
	cp $(platform.externals) $(wildcard $(windows.external)) $(deken.stage)/$(lib.name)/
	$(foreach p,$(platforms),$($(p).cxx:-g++=-strip) $(package.stripflags) \
		$(deken.stage)/$(lib.name)/$(notdir $(call platform.external,$(p))) &&) true
	$(if $(wildcard $(windows.external)),$(windows.strip) $(package.stripflags) \
		$(deken.stage)/$(lib.name)/$(notdir $(windows.external)))
	scripts/make-deken $(deken.stage)/$(lib.name) $(version) $(build.dir)/deken

check-patches: all $(build.dir)/kvclip
	xvfb-run -a python3 tests/host/patches.py --top . --kvclip $(build.dir)/kvclip

# The package, unpacked afresh, in the Pd and Gem of every platform it holds
# a binary for: this machine's own, the others' unpacked from Debian, and
# Windows' under wine.
check-package: deken $(host.fixture) $(platform.hosts) windows-host
	xvfb-run -a python3 tests/host/package.py --package "$$(ls $(build.dir)/deken/*.dek)" \
		--platform $(host.cpu) pd $(dir $(host.fixture)) $(lib.name).l_$(host.cpu) \
		$(foreach p,$(platforms),--platform $(p) $(build.dir)/$(p)/pd $(build.dir)/$(p) \
			$(lib.name).$($(p).extension)) \
		$(if $(wildcard $(windows.pd)),--platform windows $(windows.pd) $(windows.dir) \
			$(lib.name).dll)
