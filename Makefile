# Quick start:  make demo   |   make test
# Each target installs the Debian packages that are missing, configures and
# builds before it runs.

PACKAGES := cmake g++ make libeigen3-dev libgsl-dev libopenblas-openmp-dev \
            liblapacke-dev zlib1g-dev r-mathlib uuid-dev libgtest-dev
JOBS     ?= $(shell nproc 2>/dev/null || echo 4)
BUILD    ?= build
ASAN_BUILD ?= build-asan

.PHONY: all deps configure build varn test test-kernels demo check-sanitize bench clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program alone, without the test suite.
varn: configure
	cmake --build $(BUILD) -j $(JOBS) --target varn

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The numerical suites once for each OpenBLAS core type this processor can
# run (the kernel OpenBLAS picks itself, then Sandybridge, Haswell and
# SkylakeX as far as the processor has AVX, AVX2 and AVX-512): a matrix that
# is singular, or a result, must not depend on which kernel rounds last.
test-kernels: build
	./tests/tools/test_kernels.sh $(BUILD) $(JOBS)

demo: varn
	./scripts/demo.sh $(BUILD)/bin/varn

# A second build with address and undefined-behaviour sanitizers; any report
# fails the run. Both report with exit status 99, never 1: a report inside a
# run that is meant to fail with status 1 must not pass for that failure.
check-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/tools/lsan.supp \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=99 \
	  ctest --output-on-failure -j $(JOBS)

# The benchmarks also need what their scripts call: numpy, SciPy, pandas and
# statsmodels, bc, and the peer tools they are timed against.
bench: PACKAGES += python3-numpy python3-scipy python3-pandas python3-statsmodels bc \
                   plink1.9 plink2 fastqtl qtltools gemma tabix
bench: build
	./bench/run_all.sh $(BUILD)/bin/varn

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
