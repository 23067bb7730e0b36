# SPDX-License-Identifier: MIT
import sigrokdecode as srd

class Decoder(srd.Decoder):
    api_version = 3
    id = 'vantix_fail'
    name = 'Fail'
    longname = 'Failing test decoder'
    desc = 'Raises after a few edges.'
    license = 'gplv2+'
    inputs = ['logic']
    outputs = []
    tags = ['Debug/trace']
    channels = (
        {'id': 'data', 'name': 'DATA', 'desc': 'Any signal'},
    )
    options = (
        {'id': 'edges', 'desc': 'Edges before failing', 'default': 3},
    )
    annotations = (
        ('edge', 'Edge'),
    )

    def reset(self):
        pass

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)

    def decode(self):
        for n in range(self.options['edges']):
            self.wait({0: 'e'})
            self.put(self.samplenum, self.samplenum, self.out_ann, [0, ['Edge %d' % n, 'E']])
        raise ValueError('gave up after %d edges' % self.options['edges'])
