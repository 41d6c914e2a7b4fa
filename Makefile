# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands of the README, plus a few for developers.
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: deps configure build test demo fuzz fuzz-build bench clean

deps:
	@sh scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

demo: build
	sh scripts/demo.sh $(BUILD)

fuzz-build: deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTAVRIN_FUZZ=ON -DTAVRIN_GUI=OFF -DTAVRIN_TESTS=OFF -DTAVRIN_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS)

fuzz: fuzz-build
	sh scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	sh scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) build-asan build-tsan

.PHONY: install uninstall
# What the package holds, under $(PREFIX) (README: Installing).  DESTDIR
# stages the files elsewhere, as packagers use it.  Builds first when the
# build tree is missing, so `make build && sudo make install` leaves the build to
# the user and only the install to root.
PREFIX ?= /usr/local
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || $(MAKE) build
	cmake --build $(BUILD) -j$(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

uninstall:
	DESTDIR="$(DESTDIR)" sh scripts/uninstall.sh $(BUILD) "$(PREFIX)"

.PHONY: package
# The Debian package, written into the build directory as tavrin_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB
