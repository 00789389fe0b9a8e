# kelvane: a Gem pixel object that masks depth images by distance.
#
#   make            build kelvane.pd_linux and the bundled clip
#   make check      install what is missing, build, run every test
#   make bench      the benchmark (not part of check)
#   make demo       the clip through several settings, headless (GUI=1: the help patch)
#   make fuzz       fuzz the core for FUZZ_SECONDS
#   make deken      a deken package in build/deken
#   make install    install into pd-lib-builder's objectsdir
#   make clean      remove what the build made (but Pd and Gem for the other
#                   platforms, kept for make check)
#   make distclean  remove those too
#
# The external is built by pd-lib-builder from the lines below; dev.mk holds
# the rest (tests, benchmark, clip, demo, package).

lib.name = kelvane

class.sources = kelvane/kelvane.cpp
# The core: its entry points, and what they are made of in kelvane/core.
core.sources = kelvane/depthmask.cpp $(sort $(wildcard kelvane/core/*.cpp))
kelvane.class.sources = $(core.sources)

datafiles = kelvane-help.pd kelvane-meta.pd README.md LICENSE
datadirs = kelvane-clip

# Gem's headers are not ours to keep warning-free.
cflags = $(patsubst -I%,-isystem %,$(shell pkg-config --cflags Gem 2>/dev/null)) -std=c++17

# The masking relies on NaN comparing false and on the exact order of
# evaluation in extended precision; pd-lib-builder's default optimisation
# flags give both up for speed. 'override' keeps its own assignment out.
exact.math = -O3 -ffp-contract=off -funroll-loops -fomit-frame-pointer
override optimization.flags = $(exact.math)

# What building and testing need is installed (as root) or named, with the
# command to run, in one line, before anything else: on a fresh machine,
# where pd-lib-builder itself is missing, and for the targets that need more
# than the build.
PDLIBBUILDER_DIR ?= /usr/share/pd-lib-builder
INSTALL_DEPS ?= scripts/install-deps
deps.goals = check demo bench fuzz deken
ifneq ($(filter $(deps.goals),$(MAKECMDGOALS))$(if $(wildcard $(PDLIBBUILDER_DIR)/Makefile.pdlibbuilder),,fresh),)
deps.complaint := $(shell $(INSTALL_DEPS) 3>&2 2>&1 1>&3)
ifneq ($(.SHELLSTATUS),0)
$(error $(deps.complaint))
endif
endif
# Installed binaries keep only what Pd links against.
stripflags = --strip-unneeded

include $(PDLIBBUILDER_DIR)/Makefile.pdlibbuilder

include dev.mk
