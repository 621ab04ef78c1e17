'use strict';

// Placeholder page script until the page logic lands: it proves the bridge end to end by asking
// the core for the application's version.
const { version } = window.__ORNAWAY__;

version().then((text) => {
  document.documentElement.dataset.version = text;
});
