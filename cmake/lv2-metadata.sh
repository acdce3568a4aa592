#!/bin/sh
# Mends the .ttl files the framework writes into the LV2 bundle, so that the LV2 specification's validator
# (lv2_validate) finds no error and hosts read the version without loading the rest:
#   manifest.ttl: the plug-in's version, and a definition of the state key the factory-sound presets store;
#   dsp.ttl: the plug-in is also a doap:Project (the subject of doap:maintainer and doap:release), under the GPL,
#     its e-mail a mailto: address; lv2:portProperty belongs to ports, so the parameters lose it (their scale points
#     still name every choice);
#   ui.ttl: ui:noUserResize is neither extension data nor true of this resizable window, and opts:interface is
#     extension data, not a feature.
# Usage: lv2-metadata.sh BUNDLE MINOR MICRO
set -eu
bundle="$1"
minor="$2"
micro="$3"

manifest="$bundle/manifest.ttl"
if ! grep -q 'lv2:minorVersion' "$manifest"; then
    sed -i -e "/^[[:space:]]a lv2:Plugin ;\$/a\\    lv2:minorVersion $minor ;" \
        -e "/^[[:space:]]a lv2:Plugin ;\$/a\\    lv2:microVersion $micro ;" "$manifest"
fi
plugin="$(sed -n -E '/^<[^>]+>$/{h;n;/^[[:space:]]a lv2:Plugin ;$/{g;s/^<(.*)>$/\1/p;q}}' "$manifest")"
if ! grep -q -x -F "<$plugin:Program>" "$manifest"; then
    cat >> "$manifest" << TTL

<$plugin:Program>
	a <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;
	rdfs:label "Program" ;
	rdfs:comment "The number of the factory sound a preset loads." ;
	rdfs:range xsd:int .
TTL
fi

sed -i -E \
    -e 's|foaf:mbox <([^:>]+)>|foaf:mbox <mailto:\1>|' \
    -e 's|^(\ta lv2:InstrumentPlugin) ;$|\1 , doap:Project ;\n\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;|' \
    -e '/^\ta lv2:Parameter ;$/,/\.$/{/^\tlv2:portProperty /d}' \
    "$bundle/dsp.ttl"

sed -i -e '/^\t\tui:noUserResize ,$/d' -e '/lv2:optionalFeature/,/;$/{/^\t\topts:interface ,$/d}' "$bundle/ui.ttl"
