// Writes the civil time zone of every raster cell's centre: "<out>.zones" (one zone name a line,
// the empty name first for places without one) and "<out>.cells" (little-endian uint16 zone
// numbers, row + 3298 * column). Run by generate.sh with @photostructure/tz-lookup installed.
'use strict';
const fs = require('fs');
const tzlookup = require('@photostructure/tz-lookup');

const ROWS = 3298, COLUMNS = 4500;
const WEST = -168.08443, PER_DEGREE = 12.5;
const ROW_SCALE = 1649 / Math.log(Math.tan(0.45 * Math.PI));

// Inverse of the row formula at the row's centre.
function latitudeOf(row) {
    const y = (row + 0.5 - 1649) / ROW_SCALE;
    return (Math.atan(Math.exp(y)) - Math.PI / 4) * 450 / Math.PI;
}

function longitudeOf(column) {
    let lon = WEST + (column + 0.5) / PER_DEGREE;
    if (lon >= 180) lon -= 360;
    if (lon < -180) lon += 360;
    return lon;
}

const out = process.argv[2];
const names = [''];
const numbers = new Map([['', 0]]);
const cells = new Uint16Array(ROWS * COLUMNS);
const latitudes = [];
for (let r = 0; r < ROWS; ++r) latitudes.push(latitudeOf(r));
for (let c = 0; c < COLUMNS; ++c) {
    const lon = longitudeOf(c);
    for (let r = 0; r < ROWS; ++r) {
        let zone = '';
        try { zone = tzlookup(latitudes[r], lon) || ''; } catch (e) { zone = ''; }
        let n = numbers.get(zone);
        if (n === undefined) { n = names.length; names.push(zone); numbers.set(zone, n); }
        cells[r + ROWS * c] = n;
    }
}
fs.writeFileSync(out + '.zones', names.join('\n') + '\n');
fs.writeFileSync(out + '.cells', Buffer.from(cells.buffer));
