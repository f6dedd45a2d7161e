#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The interface file is D-Bus introspection data as the tools of the bus
# read it: valid against the introspection DTD (written out here, so that
# nothing is fetched), named after the one interface it describes, and
# gdbus-codegen makes code of it.
# Usage: check-dbus-interface.sh INTERFACE_XML
set -euo pipefail
xml=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/introspect.dtd" <<'DTD'
<!ELEMENT node (node|interface)*>
<!ATTLIST node name CDATA #IMPLIED>
<!ELEMENT interface (method|signal|property|annotation)*>
<!ATTLIST interface name CDATA #REQUIRED>
<!ELEMENT method (arg|annotation)*>
<!ATTLIST method name CDATA #REQUIRED>
<!ELEMENT signal (arg|annotation)*>
<!ATTLIST signal name CDATA #REQUIRED>
<!ELEMENT arg (annotation)*>
<!ATTLIST arg name CDATA #IMPLIED
              type CDATA #REQUIRED
              direction (in|out) #IMPLIED>
<!ELEMENT property (annotation)*>
<!ATTLIST property name CDATA #REQUIRED
                   type CDATA #REQUIRED
                   access (read|write|readwrite) #REQUIRED>
<!ELEMENT annotation EMPTY>
<!ATTLIST annotation name CDATA #REQUIRED
                     value CDATA #REQUIRED>
DTD
# Its own DOCTYPE names the DTD, found through a catalog of ours.
cat >"$work/catalog.xml" <<CATALOG
<?xml version="1.0"?>
<catalog xmlns="urn:oasis:names:tc:entity:xmlns:xml:catalog">
  <public publicId="-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
          uri="file://$work/introspect.dtd"/>
</catalog>
CATALOG
out=$(XML_CATALOG_FILES="$work/catalog.xml" xmllint --noout --nonet --valid "$xml" 2>&1) ||
  { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "xmllint: $out"; exit 1; }
echo "xmllint: valid introspection data"
names=$(xmllint --xpath '/node/interface/@name' "$xml" | sed 's/ *name="\([^"]*\)"/\1\n/g' | sed '/^$/d')
[ "$(wc -l <<<"$names")" -eq 1 ] || { echo "not one interface: $names"; exit 1; }
[ "$(basename "$xml")" = "$names.xml" ] || { echo "$(basename "$xml") describes $names"; exit 1; }
echo "one interface, $names, in $names.xml"
gdbus-codegen --interface-prefix "$names." --output-directory "$work" --generate-c-code check "$xml"
[ -s "$work/check.c" ] || { echo "gdbus-codegen made nothing"; exit 1; }
echo "gdbus-codegen: code made"
