// Prints every role of the fidelity scheme for each accent colour, light and
// dark, one "<seed> <light|dark> <role> <ARGB>" line each, all in hex. The
// theme tests compare the C++ schemes against this output.
import { Hct, MaterialDynamicColors, SchemeFidelity } from '@material/material-color-utilities';

const seeds = process.argv.slice(2).map((s) => Number.parseInt(s, 16) >>> 0);
if (seeds.length === 0) {
  console.error('usage: print_schemes <seed ARGB in hex>...');
  process.exit(2);
}

const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer', 'inversePrimary',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'background', 'onBackground', 'surface', 'onSurface', 'surfaceVariant', 'onSurfaceVariant',
  'surfaceDim', 'surfaceBright', 'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer',
  'surfaceContainerHigh', 'surfaceContainerHighest', 'inverseSurface', 'inverseOnSurface',
  'outline', 'outlineVariant', 'shadow', 'scrim', 'surfaceTint',
];

const hex = (v) => (v >>> 0).toString(16).toUpperCase().padStart(8, '0');
for (const seed of seeds) {
  for (const dark of [false, true]) {
    const scheme = new SchemeFidelity(Hct.fromInt(seed), dark, 0.0);
    for (const role of roles) {
      const argb = MaterialDynamicColors[role].getArgb(scheme);
      console.log(`${hex(seed)} ${dark ? 'dark' : 'light'} ${role} ${hex(argb)}`);
    }
  }
}
