// The catalogue that most browser tests use: two squadrons holding three and two packs, alias
// groups, markup in names, and a DCS installation in which one pack is installed at its current
// version and another at an older one.

import path from 'node:path';
import { World, liveryFiles, writeArchive, writeInstalledState } from './world.mjs';

export const tricky = {
  tag: '<i>VF</i>',
  squadron: 'Escadrille "Rouge" & <b>Or</b>',
  pack: `<img src=x onerror="window.__injected = 1">Vipère 'A' & <b>co</b>`,
};

// The pack whose archive is large enough for several progress events.
export const bigPackId = 3;

const packs = [
  {
    squadron: 0,
    id: 1,
    name: 'Tiger Meet 2024',
    description: 'Livrée spéciale du Tiger Meet',
    aircraft: ['F-16C_50'],
    liveries: ['F-16C_50/Tiger Meet'],
    version: 2,
  },
  {
    squadron: 0,
    id: 2,
    name: 'Desert Camo',
    description: 'Camouflage désert',
    aircraft: ['A-10C'],
    liveries: ['A-10C/Desert', 'A-10C/Desert Night'],
    version: 3,
  },
  {
    squadron: 0,
    id: bigPackId,
    name: 'Tomcat Heritage',
    aircraft: ['F-14B'],
    liveries: ['F-14B/Heritage'],
    version: 1,
    textureBytes: 3_000_000,
  },
  { squadron: 1, id: 4, name: tricky.pack, description: '', aircraft: ['F-14A'], liveries: ['F-14A/Viper'], version: 1 },
  { squadron: 1, id: 5, name: 'Hornet Line', aircraft: ['FA-18C_hornet'], liveries: ['FA-18C_hornet/Line'], version: 4 },
];

export const aliases = [
  ['A-10C', 'A-10C_2'],
  ['F-14A', 'f-14a', 'F-14B'],
];

/// The state file of DCS before any action: pack 1 installed at its version, pack 2 at version 1
/// under its former name and with a livery that the current version dropped.
export const initialState = {
  1: { name: 'Tiger Meet 2024', version: 2, liveries: ['F-16C_50/Tiger Meet'] },
  2: { name: 'Ancien camo', version: 1, liveries: ['A-10C/Desert', 'A-10C/Old Desert'] },
};

/// A world with `DCS` and `DCS.openbeta`, the catalogue published and the host started.
/// `launcherVersion` goes into the server's launcher record when given.
export async function catalogueWorld({ launcherVersion, state = initialState } = {}) {
  const world = new World();
  world.dcs = world.addInstallation('DCS');
  world.openbeta = world.addInstallation('DCS.openbeta');
  writeInstalledState(world.dcs, state);

  const squadrons = [
    { tag: 'JG-71', name: 'Jagdgeschwader 71', packs: [] },
    { tag: tricky.tag, name: tricky.squadron, packs: [] },
  ];
  for (const pack of packs) {
    const archive = `pack-${pack.id}.zip`;
    writeArchive(path.join(world.packs, archive), liveryFiles(pack.liveries, pack.textureBytes));
    const { squadron, textureBytes, ...entry } = pack;
    squadrons[squadron].packs.push({ ...entry, archive });
  }
  const catalogue = { squadrons, aircraft_aliases: aliases };
  if (launcherVersion !== undefined) catalogue.launcher = { version: launcherVersion };
  world.server = await world.publish(catalogue);
  await world.startHost();
  return world;
}

/// Waits until the catalogue is drawn and the status line tells the counts.
export async function catalogueShown(page) {
  await page.locator('#status-line').filter({ hasText: 'escadrille(s)' }).waitFor();
}
